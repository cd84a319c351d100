// What a window gives back while it stays hidden. The web view itself tells its page that it is
// hidden (the page's visibility state) and stops painting as soon as the window is unmapped; once
// the window has stayed hidden for HIDDEN_RELEASE_DELAY_S, the web engine is asked to drop what it
// can rebuild (its in-memory resource cache in every web process), the spelling dictionaries (loaded
// at the window's first typing, see gtk_spelling.h) go when no window is shown, and the host
// returns its free heap to the system. The page itself, its
// scroll position and anything typed stay as they were.
//
// The engine's own allocator in this process hands freed memory back from a thread of its own,
// which after any burst of work (each game push evaluates a script) wakes ten times or so before
// it sleeps again: more wake-ups than all of the program's own work while hidden. So, as the
// window is hidden, that memory is handed back and the thread is parked until the window is shown
// again; what is freed meanwhile is mostly what the next push allocates again. Parking waits for
// that thread to end its sleep (up to ten seconds), so it is done on a thread of our own
// (engine_allocator_parking.h): the window is gone from the screen at once and the page goes on
// living meanwhile.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace obrin::linux_desktop {

class SpellingDictionaries;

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
  void start_release_timer();
  void stop_timer();
  void hold_allocator();
  void let_go_of_allocator();

  GtkWindow* window_;
  WebKitWebView* view_;
  SpellingDictionaries& spelling_;
  bool shown_ = false;
  unsigned timer_ = 0;
  bool holding_allocator_ = false;
};

}  // namespace obrin::linux_desktop
