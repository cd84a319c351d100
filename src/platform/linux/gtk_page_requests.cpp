#include "platform/linux/gtk_page_requests.h"

#include <string_view>

namespace obrin::linux_desktop {
namespace {

constexpr const char* PAGE_CHANNEL = "obrin-page";
constexpr const char* PAGE_WORLD = "obrin-page";

// In every frame's own world. Which document the user's input events reach, and its origin (the
// world's view of the location cannot be changed by the page). In the top frame also what the
// page's scripts announce with
//   document.dispatchEvent(new CustomEvent('obrin-open-intent', {detail: address}))
//   document.dispatchEvent(new CustomEvent('obrin-print'))
// which only counts while the user's action is fresh. A frame of another origin cannot reach the
// top document, so it can announce nothing.
constexpr const char* INPUT_REPORTER = R"js((function () {
  var top = window === window.top;
  var channel = window.webkit.messageHandlers['obrin-page'];
  var post = function (message) {
    try {
      var answer = channel.postMessage(message);
      if (answer && typeof answer.catch === 'function') answer.catch(function () {});
    } catch (e) {}
  };
  var fresh = function () { return !!(navigator.userActivation && navigator.userActivation.isActive); };
  ['pointerdown', 'mousedown', 'keydown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function (event) {
      if (event.isTrusted) post((top ? 'input top ' : 'input frame ') + location.origin);
    }, true);
  });
  if (!top) return;
  document.addEventListener('obrin-open-intent', function (event) {
    if (typeof event.detail === 'string' && fresh()) post('open ' + event.detail);
  });
  document.addEventListener('obrin-print', function () { if (fresh()) post('print'); });
})();)js";

// In the top document's page world: its print() announces itself first, so that the host can
// tell the chat's own printing from a frame's, of which the web view says nothing.
constexpr const char* TOP_DOCUMENT_PRINT = R"js((function () {
  var print = window.print;
  if (typeof print !== 'function') return;
  window.print = function () {
    document.dispatchEvent(new CustomEvent('obrin-print'));
    return print.apply(window, arguments);
  };
})();)js";

}  // namespace

PageRequestFacts::PageRequestFacts(WebKitWebView* view)
    : view_(view), content_(webkit_web_view_get_user_content_manager(view)) {
  const std::string signal = std::string("script-message-with-reply-received::") + PAGE_CHANNEL;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&PageRequestFacts::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, PAGE_CHANNEL, PAGE_WORLD);
  WebKitUserScript* reporter =
      webkit_user_script_new_for_world(INPUT_REPORTER, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, PAGE_WORLD, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, reporter);
  webkit_user_script_unref(reporter);
  WebKitUserScript* print = webkit_user_script_new(TOP_DOCUMENT_PRINT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, print);
  webkit_user_script_unref(print);
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_connect(view_, input, G_CALLBACK(&PageRequestFacts::on_input), this);
}

PageRequestFacts::~PageRequestFacts() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

PageRequest PageRequestFacts::request(std::string address, bool user_gesture, std::string top_document) const {
  PageRequest made(std::move(address));
  made.user_gesture = user_gesture;
  made.latest_input = latest_input_;
  if (latest_input_.serial == 0 || latest_input_seen_ != latest_input_.serial) {
    // No document has heard of the latest input (yet): where it went is unknown.
    made.latest_input.in_top_document = false;
    made.latest_input.document_origin.clear();
  }
  made.open_intent = open_intent_;
  made.top_document = std::move(top_document);
  return made;
}

PrintRequest PageRequestFacts::print_request(std::string top_document) {
  PrintRequest made;
  made.top_document = std::move(top_document);
  made.top_document_asked_at = print_asked_at_;
  print_asked_at_.reset();
  return made;
}

gboolean PageRequestFacts::on_input(GtkWidget*, GdkEvent* event, PageRequestFacts* self) {
  if (event->type == GDK_TOUCH_BEGIN || event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) {
    ++self->latest_input_.serial;
    self->latest_input_.at = std::chrono::steady_clock::now();
    self->latest_input_.in_top_document = false;
    self->latest_input_.document_origin.clear();
  }
  return FALSE;  // the page gets the input as always
}

gboolean PageRequestFacts::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                                      PageRequestFacts* self) {
  if (!jsc_value_is_string(value)) return TRUE;
  char* raw = jsc_value_to_string(value);
  const std::string text = raw;
  g_free(raw);
  const std::string_view message = text;
  if (message.starts_with("input ")) {
    // The first document to hear of an input is the one it went to.
    if (self->latest_input_seen_ == self->latest_input_.serial) return TRUE;
    const std::string_view where = message.substr(6);
    self->latest_input_seen_ = self->latest_input_.serial;
    self->latest_input_.in_top_document = where.starts_with("top ");
    const auto space = where.find(' ');
    self->latest_input_.document_origin = std::string(space == std::string_view::npos ? "" : where.substr(space + 1));
  } else if (message == "print") {
    self->print_asked_at_ = std::chrono::steady_clock::now();
  } else if (message.starts_with("open ")) {
    self->open_intent_ =
        OpenIntent{std::string(message.substr(5)), self->latest_input_.serial, std::chrono::steady_clock::now()};
  }
  return TRUE;
}

std::optional<bool> started_by_another_origin(WebKitResponsePolicyDecision* response) {
  SoupMessageHeaders* headers =
      webkit_uri_request_get_http_headers(webkit_response_policy_decision_get_request(response));
  const char* site = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Site") : nullptr;
  if (!site) return std::nullopt;
  const std::string_view relation = site;
  // "none": the user's or the host's own load.
  return relation != "same-origin" && relation != "none";
}

}  // namespace obrin::linux_desktop
