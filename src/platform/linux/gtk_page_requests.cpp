#include "platform/linux/gtk_page_requests.h"

#include <string_view>

namespace obrin::linux_desktop {
namespace {

constexpr const char* PAGE_CHANNEL = "obrin-page";
constexpr const char* PAGE_WORLD = "obrin-page";

// In the top frame's own world. The user's input events that reach the top document itself
// (those aimed at a frame stay inside the frame); and what the page's scripts announce with
//   document.dispatchEvent(new CustomEvent('obrin-open-intent', {detail: address}))
//   document.dispatchEvent(new CustomEvent('obrin-print'))
// which only counts while the user's action is fresh. A frame of another origin cannot reach the
// top document, so it can announce nothing.
constexpr const char* TOP_DOCUMENT_REPORTER = R"js((function () {
  if (window !== window.top) return;
  var channel = window.webkit.messageHandlers['obrin-page'];
  var post = function (message) {
    try {
      var answer = channel.postMessage(message);
      if (answer && typeof answer.catch === 'function') answer.catch(function () {});
    } catch (e) {}
  };
  var fresh = function () { return !!(navigator.userActivation && navigator.userActivation.isActive); };
  ['pointerdown', 'mousedown', 'keydown', 'touchstart'].forEach(function (type) {
    window.addEventListener(type, function (event) { if (event.isTrusted) post('input'); }, true);
  });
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

void add_top_frame_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

PageRequestFacts::PageRequestFacts(WebKitWebView* view)
    : view_(view), content_(webkit_web_view_get_user_content_manager(view)) {
  const std::string signal = std::string("script-message-with-reply-received::") + PAGE_CHANNEL;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&PageRequestFacts::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, PAGE_CHANNEL, PAGE_WORLD);
  add_top_frame_script(content_, TOP_DOCUMENT_REPORTER, PAGE_WORLD);
  add_top_frame_script(content_, TOP_DOCUMENT_PRINT, nullptr);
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
  made.latest_input.in_top_document = latest_input_.serial != 0 && top_document_input_ == latest_input_.serial;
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
  if (message == "input") {
    self->top_document_input_ = self->latest_input_.serial;
  } else if (message == "print") {
    self->print_asked_at_ = std::chrono::steady_clock::now();
  } else if (message.starts_with("open ")) {
    self->open_intent_ = OpenIntent{std::string(message.substr(5)), self->latest_input_.serial,
                                    std::chrono::steady_clock::now()};
  }
  return TRUE;
}

}  // namespace obrin::linux_desktop
