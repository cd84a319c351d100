// The facts of a page's requests that the web view does not give by itself: which real input of
// the user (a mouse button or key pressed in the window) came last and which document it reached
// (the top one or a frame, of which origin), and what the top document announced during the
// user's action (an address it is about to open, an ask to print). The documents tell them over a
// channel of the program's own script world, which no page script can reach; only the top
// frame's part of it takes announcements.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/page_request.h"

namespace obrin::linux_desktop {

// Lives on the event-loop thread, no longer than the web view; made before its first load.
class PageRequestFacts {
 public:
  explicit PageRequestFacts(WebKitWebView* view);
  ~PageRequestFacts();
  PageRequestFacts(const PageRequestFacts&) = delete;
  PageRequestFacts& operator=(const PageRequestFacts&) = delete;

  PageRequest request(std::string address, bool user_gesture, std::string top_document) const;
  // The top document's latest ask to print is used up by the request.
  PrintRequest print_request(std::string top_document);

 private:
  static gboolean on_input(GtkWidget*, GdkEvent* event, PageRequestFacts* self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply*,
                             PageRequestFacts* self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  UserInput latest_input_;
  std::uint64_t latest_input_seen_ = 0;  // the serial of the latest input a document has heard of
  std::optional<OpenIntent> open_intent_;
  std::optional<SteadyTime> print_asked_at_;
};

// Whether a document of another origin than the response's address started its request, as the
// engine told the server (the request's Sec-Fetch-Site); none where it did not say.
std::optional<bool> started_by_another_origin(WebKitResponsePolicyDecision* response);

}  // namespace obrin::linux_desktop
