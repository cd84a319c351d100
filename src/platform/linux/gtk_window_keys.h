// A window's own keys (WindowSpec::key_pressed): each key press is told to the window before the
// page sees it, and again when the page has left it alone. The web view sends every key to its
// page first and, when the page neither used nor cancelled it, hands it back to GTK, which offers
// it to the view's handlers once more: that second round is the "after the page" turn.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/page_events.h"

namespace obrin::linux_desktop {

// The key as on the first layout, with its modifiers.
KeyPress key_press_of(const GdkEventKey& event);

// Lives on the event-loop thread, no longer than the window and the web view.
class WindowKeys {
 public:
  using Handler = std::function<bool(const KeyPress&, KeyTurn)>;
  WindowKeys(GtkWindow* window, WebKitWebView* view, Handler handler);
  ~WindowKeys();
  WindowKeys(const WindowKeys&) = delete;
  WindowKeys& operator=(const WindowKeys&) = delete;

 private:
  static gboolean on_key_before_page(GtkWidget*, GdkEventKey* event, WindowKeys* self);
  static gboolean on_key_after_page(GtkWidget*, GdkEventKey* event, WindowKeys* self);

  GtkWindow* window_;
  WebKitWebView* view_;
  Handler handler_;
};

}  // namespace obrin::linux_desktop
