// What a window gives back while it stays hidden. The web view itself tells its page that it is
// hidden (the page's visibility state) and stops painting as soon as the window is unmapped; once
// the window has stayed hidden for HIDDEN_RELEASE_DELAY_S, the web engine is asked to drop what it
// can rebuild (its in-memory resource cache in every web process) and the host returns its free
// heap to the system. The page itself, its scroll position and anything typed stay as they were.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace obrin::linux_desktop {

inline constexpr unsigned HIDDEN_RELEASE_DELAY_S = 60;

// Lives on the event-loop thread, no longer than the window and the web view.
class HiddenRelief {
 public:
  HiddenRelief(GtkWindow* window, WebKitWebView* view);
  ~HiddenRelief();
  HiddenRelief(const HiddenRelief&) = delete;
  HiddenRelief& operator=(const HiddenRelief&) = delete;

 private:
  static void on_unmap(GtkWindow*, HiddenRelief* self);
  static void on_map(GtkWindow*, HiddenRelief* self);
  static int on_timer(void* self);
  void stop_timer();

  GtkWindow* window_;
  WebKitWebView* view_;
  unsigned timer_ = 0;
};

}  // namespace obrin::linux_desktop
