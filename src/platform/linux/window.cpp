#include "platform/linux/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/gtk_context_menu.h"
#include "platform/linux/gtk_downloads.h"
#include "platform/linux/gtk_hidden_relief.h"
#include "platform/linux/gtk_notifications.h"
#include "platform/linux/gtk_page_input.h"
#include "platform/linux/gtk_page_requests.h"
#include "platform/linux/gtk_window_keys.h"
#include "platform/linux/gtk_worker_notifications.h"
#include "platform/linux/gtk_zoom.h"
#include "url/url.h"

namespace obrin::linux_desktop {
namespace {

constexpr const char* HOST_COMMAND_CHANNEL = "obrin";
// The channel lives in a script world of its own, which no page script can enter: only the
// forwarder below, placed in the top frame alone, reaches it, so that no frame can call the host.
constexpr const char* HOST_COMMAND_WORLD = "obrin-host";
// Our own page asks for a host command with
//   document.dispatchEvent(new CustomEvent('obrin-host-command', {detail: name}))
// and the forwarder, which sees the same document, hands the name to the channel.
constexpr const char* HOST_COMMAND_FORWARDER = R"js((function () {
  if (window !== window.top || location.protocol !== 'obrin:') return;
  var channel = window.webkit.messageHandlers.obrin;
  document.addEventListener('obrin-host-command', function (event) {
    if (typeof event.detail !== 'string') return;
    var answer = channel.postMessage(event.detail);
    if (answer && typeof answer.catch === 'function') answer.catch(function () {});
  });
})();)js";

PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    return webkit_user_media_permission_is_for_video_device(media) ? PermissionKind::camera
                                                                   : PermissionKind::microphone;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard_read;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::media_device_list;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  return PermissionKind::other;
}

// The web engine asks for the permission to notify only from a user's click, and a chat page
// checks it before it ever asks; the origin that may notify holds it from the start instead. Set
// before the window's first page loads, so that its web process starts with it.
void allow_notifications(WebKitWebContext* context, const std::string& origin) {
  WebKitSecurityOrigin* allowed = webkit_security_origin_new_for_uri(origin.c_str());
  if (!allowed) return;
  GList* list = g_list_append(nullptr, allowed);
  webkit_web_context_initialize_notification_permissions(context, list, nullptr);
  g_list_free(list);
  webkit_security_origin_unref(allowed);
}

// The web view does not say which frame asks for the permission to notify, and its answer
// replaces what the asking origin holds. So in every document of the page: a frame whose origin
// holds the permission answers itself without asking (no request can take it away), and the top
// document marks while it asks, so that the window can tell its request from a frame's.
constexpr const char* NOTIFICATION_REQUEST_SCRIPT = R"js((() => {
  const N = window.Notification;
  if (!N || typeof N.requestPermission !== 'function') return;
  const ask = N.requestPermission;
  if (window !== window.top) {
    N.requestPermission = function requestPermission(callback) {
      if (N.permission !== 'granted') return ask.apply(this, arguments);
      if (typeof callback === 'function') queueMicrotask(() => callback('granted'));
      return Promise.resolve('granted');
    };
    return;
  }
  let asking = 0;
  Object.defineProperty(window, '__obrinTopAsksToNotify', { value: () => asking > 0 });
  N.requestPermission = function requestPermission() {
    ++asking;
    const answer = ask.apply(this, arguments);
    const done = () => { --asking; };
    Promise.resolve(answer).then(done, done);
    return answer;
  };
})();)js";

// Ends a script evaluated without a result (see run_script): a new statement, whatever the
// script's last line holds.
constexpr const char* RESULT_STAYS_IN_PAGE = "\n;(function () {})";

// Asked of the top document when a request to notify comes: whether it is the one asking.
constexpr const char* TOP_ASKS_SCRIPT =
    "typeof window.__obrinTopAsksToNotify === 'function' && window.__obrinTopAsksToNotify()";

class GtkWebViewWindow final : public WindowBase {
 public:
  GtkWebViewWindow(WebKitWebContext* context, WindowSpec spec, WindowHooks hooks)
      : WindowBase(std::move(spec), std::move(hooks)) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A window whose pages call no host command has no channel at all.
    if (spec_.host_commands) {
      const std::string signal = std::string("script-message-with-reply-received::") + HOST_COMMAND_CHANNEL;
      g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkWebViewWindow::on_host_command), this);
      webkit_user_content_manager_register_script_message_handler_with_reply(content, HOST_COMMAND_CHANNEL,
                                                                             HOST_COMMAND_WORLD);
      WebKitUserScript* forwarder = webkit_user_script_new_for_world(
          HOST_COMMAND_FORWARDER, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          HOST_COMMAND_WORLD, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, forwarder);
      webkit_user_script_unref(forwarder);
    }
    for (const auto& source : spec_.page_scripts) {
      WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // Every window.open reaches the new-window policy, which decides with the facts of the
    // user's action; the web view's own popup blocker would drop the signed-in ideas link, which
    // opens after the page has asked the maker's site for a code.
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_), TRUE);
    page_requests_ = std::make_unique<PageRequestFacts>(view_);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, spec_.title.c_str());
    gtk_window_set_default_size(window_, spec_.width, spec_.height);
    GdkGeometry limits{};
    limits.min_width = spec_.min_width;
    limits.min_height = spec_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);

    const GdkRGBA background{spec_.background.red / 255.0, spec_.background.green / 255.0,
                             spec_.background.blue / 255.0, spec_.background.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &background);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    apply_window_kind();

    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebViewWindow::on_decide_policy), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebViewWindow::on_load_failed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebViewWindow::on_load_changed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebViewWindow::on_create), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkWebViewWindow::on_permission_request), this);
    g_signal_connect(view_, "print", G_CALLBACK(&GtkWebViewWindow::on_print), this);
    g_signal_connect(view_, "authenticate", G_CALLBACK(&GtkWebViewWindow::on_authenticate), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebViewWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkWebViewWindow::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkWebViewWindow::on_window_state), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(&GtkWebViewWindow::on_active_changed), this);
    g_signal_connect(view_, "show-notification", G_CALLBACK(&GtkWebViewWindow::on_show_notification), this);
    // An opaque origin ("null") never notifies.
    if (!spec_.notification_origin.empty() && spec_.notification_origin != "null") {
      notifications_ = std::make_unique<DesktopNotifications>(spec_.notification_activated);
      // The engine lets only that origin's service worker notify (allow_notifications).
      worker_notifications_ =
          std::make_unique<WorkerNotifications>([this](const std::string& title, const std::string& body) {
            notifications_->show_text(title, body);
            if (spec_.notification_shown) spec_.notification_shown("");
          });
      allow_notifications(context, spec_.notification_origin);
      WebKitUserScript* asking =
          webkit_user_script_new(NOTIFICATION_REQUEST_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view_), asking);
      webkit_user_script_unref(asking);
    }
    if (spec_.zoom_file) zoom_ = std::make_unique<WindowZoom>(window_, view_, *spec_.zoom_file);
    if (spec_.key_pressed) keys_ = std::make_unique<WindowKeys>(window_, view_, spec_.key_pressed);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkWebViewWindow::on_web_process_terminated), this);
    // Every window's downloads go through the program's rule, also where none may download.
    downloads_ = std::make_unique<WindowDownloads>(context, view_, spec_.download_origin);
    attach_context_menu(window_, view_,
                        {spec_.open_link, [this](const std::string& url, const std::string& path, bool replace) {
                           downloads_->save_as(url, path, replace);
                         }});
    attach_page_input(window_, view_);

    // The page starts loading as soon as the view has all that its first document depends on
    // (scripts, policies, permissions, zoom, its place in the window): loading starts the web
    // process, and the rest of the window is made while that process starts. Nothing below runs
    // the event loop, so no event of the load can come before the window is complete.
    webkit_web_view_load_uri(view_, local_page_url(spec_.start_asset).c_str());

    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", spec_.background.red,
                  spec_.background.green, spec_.background.blue);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    hidden_relief_ = std::make_unique<HiddenRelief>(window_, view_);

    gtk_widget_realize(GTK_WIDGET(window_));
    apply_window_functions();
    gtk_window_get_position(window_, &logical_x_, &logical_y_);
    gtk_window_get_size(window_, &logical_width_, &logical_height_);
  }

  ~GtkWebViewWindow() override {
    hidden_relief_.reset();
    keys_.reset();
    zoom_.reset();
    downloads_.reset();
    page_requests_.reset();
    worker_notifications_.reset();
    notifications_.reset();
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }

  // The engine sends a script's last value back to this process and makes a JavaScript context
  // here only to read it, even when nobody asks for the value: some 3 MiB and a few milliseconds
  // at every game push. A value that cannot travel (a function) comes back as an error instead,
  // so the script ends with one; what the script does in the page is the same.
  void run_script(const std::string& script) override {
    const std::string evaluated = script + RESULT_STAYS_IN_PAGE;
    webkit_web_view_evaluate_javascript(view_, evaluated.c_str(), static_cast<gssize>(evaluated.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void show() override {
    if (!closed()) gtk_widget_show(GTK_WIDGET(window_));
  }
  void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
  void unminimise() override { gtk_window_deiconify(window_); }
  void focus() override { gtk_window_present(window_); }
  void set_activation_token(const std::string& token) override {
    if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
  }
  bool is_visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool is_focused() const override { return gtk_window_is_active(window_); }
  void request_attention(bool on) override { gtk_window_set_urgency_hint(window_, on); }
  void download_if_file(const std::string& url, std::function<void()> not_a_page_for_us) override {
    downloads_->download_if_file(url, std::move(not_a_page_for_us));
  }
  void navigate(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

  Result<std::string> current_url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri) return fail("the web view has no address yet");
    return std::string(uri);
  }

  void close() override {
    if (!closed()) gtk_window_close(window_);  // through delete-event, as the close button goes
  }

  WindowGeometry geometry() const override {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    WindowGeometry now;
    now.x = logical_x_ * scale;
    now.y = logical_y_ * scale;
    now.width = static_cast<unsigned>(logical_width_ * scale);
    now.height = static_cast<unsigned>(logical_height_ * scale);
    now.maximized = state_ & GDK_WINDOW_STATE_MAXIMIZED;
    now.minimized = state_ & GDK_WINDOW_STATE_ICONIFIED;
    now.fullscreen = state_ & GDK_WINDOW_STATE_FULLSCREEN;
    now.decorated = gtk_window_get_decorated(window_);
    return now;
  }

  void set_decorated(bool decorated) override { gtk_window_set_decorated(window_, decorated); }

  void move_to(int x, int y) override {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    gtk_window_move(window_, x / scale, y / scale);
    logical_x_ = x / scale;
    logical_y_ = y / scale;
  }

  void resize_to(unsigned width, unsigned height) override {
    if (!width || !height) return;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    logical_width_ = static_cast<int>(width) / scale;
    logical_height_ = static_cast<int>(height) / scale;
    gtk_window_resize(window_, logical_width_, logical_height_);
  }

  void maximize() override { gtk_window_maximize(window_); }

  void set_fullscreen(bool fullscreen) override {
    if (fullscreen)
      gtk_window_fullscreen(window_);
    else
      gtk_window_unfullscreen(window_);
  }

 private:
  // The navigation policy is for top-level navigations, but the web view also asks here for
  // sub-frames without saying which frame: an embedded frame of another site must load in place,
  // and may follow its own links. So http and https navigations that may be a frame's (those a
  // script starts, and those the user started in a frame) are decided when their response
  // arrives, where the web view does tell whether it is the top-level document, with the facts
  // of the moment they started. The top document's own link clicks and form submissions, and
  // other addresses (about:, data:, mailto:), are decided at once.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   GtkWebViewWindow* self) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string address = uri ? uri : "";
        self->downloads_->note_navigation(action);
        PageRequest request = self->page_requests_->request(address, webkit_navigation_action_is_user_gesture(action),
                                                            self->committed_url_);
        const auto navigation_type = webkit_navigation_action_get_navigation_type(action);
        const bool top_documents_own = (navigation_type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                                        navigation_type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) &&
                                       request.latest_input.in_top_document;
        if ((address.starts_with("http:") || address.starts_with("https:")) && !top_documents_own) {
          self->remember_undecided(std::move(request));
          webkit_policy_decision_use(decision);
          return TRUE;
        }
        self->apply_navigation_policy(decision, request);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Goes on to "create" (on_create), where the new-window policy hears of it once.
        webkit_policy_decision_use(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        const std::string address = uri ? uri : "";
        auto request = self->take_undecided(address);
        const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
        if (request) request->started_by_another_origin = started_by_another_origin(response);
        if (request && main_frame && !self->navigation_allowed(*request)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // A response to be saved is the download rule's, whichever frame it is for.
        if (self->downloads_->take_response(response, self->committed_url_)) return TRUE;
        if (!request || !main_frame) return FALSE;
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // The address of the document that now lives in the main frame. The view's own address moves
  // to a new page as soon as a load starts, while the old document still runs and can still send
  // messages; what a sender is allowed is judged by the document that sent it.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, GtkWebViewWindow* self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    self->committed_url_ = uri ? uri : "";
    if (self->spec_.page_committed) self->spec_.page_committed(self->committed_url_);
  }

  // A script-started top-level navigation whose server never answered is decided now; when the
  // policy sends it elsewhere, the page stays as it was instead of showing an error. Any other
  // failure goes to the window's hook, which may send the window elsewhere instead of the
  // engine's error page.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 GtkWebViewWindow* self) {
    const std::string address = uri ? uri : "";
    if (auto request = self->take_undecided(address); request && !self->navigation_allowed(*request)) return TRUE;
    if (!self->spec_.page_load_failed) return FALSE;
    return self->spec_.page_load_failed(PageLoadFailure{address, load_failure_kind(error)});
  }

  static LoadFailureKind load_failure_kind(const GError* error) {
    if (!error) return LoadFailureKind::no_answer;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return LoadFailureKind::cancelled;
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
      return LoadFailureKind::stopped_by_policy;
    if (error->domain == G_TLS_ERROR) return LoadFailureKind::certificate;
    return LoadFailureKind::no_answer;
  }

  // The page's web process is gone and the view shows a page that no longer lives. An end that
  // the program itself asked for is not the page's trouble.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        GtkWebViewWindow* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->spec_.page_process_ended) return;
    self->spec_.page_process_ended();
  }

  void apply_navigation_policy(WebKitPolicyDecision* decision, const PageRequest& request) {
    if (navigation_allowed(request))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
  }

  void remember_undecided(PageRequest request) {
    if (undecided_.size() > 256) undecided_.clear();  // answers that never came
    std::string address = request.address;
    undecided_.insert_or_assign(std::move(address), std::move(request));
  }

  std::optional<PageRequest> take_undecided(const std::string& address) {
    auto found = undecided_.find(address);
    if (found == undecided_.end()) return std::nullopt;
    PageRequest request = std::move(found->second);
    undecided_.erase(found);
    return request;
  }

  // window.open and links with a target ask for a new web view here. This shell opens no second
  // web view: the new-window policy hears of the address, and the page gets no window.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, GtkWebViewWindow* self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // This shell never opens the page a window.
    self->new_window_allowed(self->page_requests_->request(
        uri ? uri : "", webkit_navigation_action_is_user_gesture(action), self->committed_url_));
    return nullptr;
  }

  // The web view does not say which frame asks to print; the top document announces its own
  // asks (PageRequestFacts). Refused: handled here, with nothing shown.
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, GtkWebViewWindow* self) {
    return !self->print_allowed(self->page_requests_->print_request(self->committed_url_));
  }

  // Refused: cancelled, so that the page loads what the server sends without the password.
  // Allowed: the web view's own dialog, without the offer to keep the password.
  static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, GtkWebViewWindow* self) {
    AuthenticationRequest facts;
    if (WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request)) {
      char* text = webkit_security_origin_to_string(origin);
      facts.challenge_origin = text ? text : "";
      g_free(text);
      webkit_security_origin_unref(origin);
    }
    facts.top_document = self->committed_url_;
    facts.for_proxy = webkit_authentication_request_is_for_proxy(request);
    if (!self->authentication_allowed(facts)) {
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    webkit_authentication_request_set_can_save_credentials(request, FALSE);
    return FALSE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, GtkWebViewWindow* self) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && self->notifications_) {
      // A chat page asks even though it holds the permission (allow_notifications), and the web
      // view's own answer, a refusal, would take it away. Whether the top document or a frame
      // of another origin asks, only the top document can say.
      if (!self->showing_notification_origin()) return FALSE;
      webkit_web_view_evaluate_javascript(
          view, TOP_ASKS_SCRIPT, -1, nullptr, nullptr, nullptr, &GtkWebViewWindow::on_top_asks_answer,
          new PendingRequest{std::static_pointer_cast<GtkWebViewWindow>(self->shared_from_this()),
                             WEBKIT_PERMISSION_REQUEST(g_object_ref(request))});
      return TRUE;
    }
    return self->apply_permission_policy(request, /*default_answer_is_ours=*/false);
  }

  struct PendingRequest {
    std::weak_ptr<GtkWebViewWindow> window;
    WebKitPermissionRequest* request;  // a reference of ours
  };

  // The top document's answer to TOP_ASKS_SCRIPT. A request of the chat page's top document goes
  // to the permission policy; any other gets the refusal the web view itself would give, which
  // lands on the frame's own origin.
  static void on_top_asks_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingRequest> pending(static_cast<PendingRequest*>(data));
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    const bool top_asks = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    auto self = pending->window.lock();
    if (self && top_asks && self->showing_notification_origin())
      self->apply_permission_policy(pending->request, /*default_answer_is_ours=*/true);
    else
      webkit_permission_request_deny(pending->request);
    g_object_unref(pending->request);
  }

  // Answers the request as the permission policy says. The policy's "default" (or no policy) leaves
  // it to the web view (false), or, for a request already taken from the web view, gives its refusal.
  gboolean apply_permission_policy(WebKitPermissionRequest* request, bool default_answer_is_ours) {
    switch (permission_answer(permission_kind(request)).value_or(PermissionAnswer::use_default)) {
      case PermissionAnswer::allow:
        webkit_permission_request_allow(request);
        return TRUE;
      case PermissionAnswer::deny:
        webkit_permission_request_deny(request);
        return TRUE;
      case PermissionAnswer::use_default:
        break;
    }
    if (!default_answer_is_ours) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // Whether the top-level document is of the origin that may notify.
  bool showing_notification_origin() const {
    const char* uri = webkit_web_view_get_uri(view_);
    auto page = url::parse_url(uri ? uri : "");
    return page && url::serialize_origin(url::origin_of(*page)) == spec_.notification_origin;
  }

  // A close that no handler prevents hides the window and tells the shell, which forgets it and
  // releases it later; GTK's own destruction is never used, so the object outlives its widget.
  static gboolean on_delete(GtkWidget*, GdkEvent*, GtkWebViewWindow* self) {
    self->handle_close_request();
    return TRUE;
  }

  static gboolean on_host_command(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  GtkWebViewWindow* self) {
    std::string name;
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      name = text;
      g_free(text);
    }
    Result<void> done = self->receive_host_command(self->committed_url_, name);
    if (!done) webkit_script_message_reply_return_error_message(reply, done.error().c_str());
    return TRUE;  // without an error the page's promise gets undefined
  }

  // Every notification of the page ends here: the web view's own delivery is never used. Only the
  // allowed origin's top-level document reaches the desktop.
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, GtkWebViewWindow* self) {
    if (!self->notifications_ || !self->showing_notification_origin()) return TRUE;
    self->notifications_->show(notification);
    if (self->spec_.notification_shown) {
      const char* tag = webkit_notification_get_tag(notification);
      self->spec_.notification_shown(tag ? tag : "");
    }
    return TRUE;
  }

  // Size and position rules of the window, before it is first shown.
  void apply_window_kind() {
    if (!spec_.resizable) {
      gtk_window_set_resizable(window_, FALSE);
      gtk_widget_set_size_request(GTK_WIDGET(view_), spec_.width, spec_.height);
    }
    if (!spec_.minimizable && !spec_.maximizable) gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
    if (spec_.always_on_top) gtk_window_set_keep_above(window_, TRUE);
    if (spec_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }

  // What the window manager offers in the title bar (X11 window-manager hints).
  void apply_window_functions() {
    if (spec_.resizable && spec_.minimizable && spec_.maximizable) return;
    int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (spec_.resizable) functions |= GDK_FUNC_RESIZE;
    if (spec_.minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (spec_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_)))
      gdk_window_set_functions(native, static_cast<GdkWMFunction>(functions));
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, GtkWebViewWindow* self) {
    int x, y, width, height;
    gtk_window_get_position(self->window_, &x, &y);
    gtk_window_get_size(self->window_, &width, &height);
    const bool moved = x != self->logical_x_ || y != self->logical_y_;
    const bool resized = width != self->logical_width_ || height != self->logical_height_;
    self->logical_x_ = x;
    self->logical_y_ = y;
    self->logical_width_ = width;
    self->logical_height_ = height;
    if (moved) self->dispatch(WindowEventKind::moved);
    if (resized) self->dispatch(WindowEventKind::resized);
    return FALSE;
  }

  static void on_active_changed(GtkWindow*, GParamSpec*, GtkWebViewWindow* self) {
    self->dispatch(WindowEventKind::focus_changed);
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, GtkWebViewWindow* self) {
    self->state_ = event->new_window_state;
    self->dispatch(WindowEventKind::state_changed);
    return FALSE;
  }

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string committed_url_;                     // the main frame's document, recorded at its commit
  std::map<std::string, PageRequest> undecided_;  // http(s) navigations awaiting their response
  int logical_x_ = 0, logical_y_ = 0, logical_width_ = 0, logical_height_ = 0;
  GdkWindowState state_ = GdkWindowState(0);
  std::unique_ptr<DesktopNotifications> notifications_;
  std::unique_ptr<WorkerNotifications> worker_notifications_;
  std::unique_ptr<PageRequestFacts> page_requests_;
  std::unique_ptr<WindowZoom> zoom_;
  std::unique_ptr<WindowKeys> keys_;
  std::unique_ptr<WindowDownloads> downloads_;
  std::unique_ptr<HiddenRelief> hidden_relief_;
};

}  // namespace

std::shared_ptr<NativeWindow> make_gtk_window(WebKitWebContext* context, WindowSpec spec, WindowHooks hooks) {
  return std::make_shared<GtkWebViewWindow>(context, std::move(spec), std::move(hooks));
}

}  // namespace obrin::linux_desktop
