// The page zoom of a window: Ctrl+plus, Ctrl+minus, Ctrl+0 and the wheel with Ctrl held walk the
// steps of platform/zoom_level.h, and every change is written to the zoom file at once, so the
// level comes back at the next start.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace obrin::linux_desktop {

// Lives on the event-loop thread, no longer than the window and the web view.
class WindowZoom {
 public:
  // Applies the remembered level and starts listening to the keys and the wheel.
  WindowZoom(GtkWindow* window, WebKitWebView* view, std::filesystem::path file);
  ~WindowZoom();
  WindowZoom(const WindowZoom&) = delete;
  WindowZoom& operator=(const WindowZoom&) = delete;

 private:
  static int on_key(GtkWindow*, GdkEventKey* event, WindowZoom* self);
  static int on_scroll(WebKitWebView*, GdkEventScroll* event, WindowZoom* self);
  void change(int direction);  // +1 in, -1 out, 0 reset

  GtkWindow* window_;
  WebKitWebView* view_;
  std::filesystem::path file_;
  double smooth_delta_ = 0;  // touchpad scrolling, summed until it makes a whole step
};

}  // namespace obrin::linux_desktop
