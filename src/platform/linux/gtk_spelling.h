// The spelling dictionaries of a web context. The checker runs in this process, and its Russian
// dictionary alone takes some 15 MiB of heap, so the dictionaries are loaded while a window of
// the context is shown and given back once every window has stayed hidden for a while (the same
// moment the engine's caches are dropped). A program started hidden at login loads none until
// its window is first shown.
#pragma once

#include <webkit2/webkit2.h>

namespace obrin::linux_desktop {

// Loading takes a tenth of a second on the event loop; it waits this long after a window is
// shown, so that the window and its page come up first.
inline constexpr unsigned SPELLING_LOAD_DELAY_MS = 1000;

// Lives on the event-loop thread, attached to its context (see of()).
class SpellingDictionaries {
 public:
  // The dictionaries of this context, made on first use; they live as long as the context.
  // Switches the context's spell checking on.
  static SpellingDictionaries& of(WebKitWebContext* context);

  ~SpellingDictionaries();
  SpellingDictionaries(const SpellingDictionaries&) = delete;
  SpellingDictionaries& operator=(const SpellingDictionaries&) = delete;

  void window_shown();
  void window_hidden();
  // Gives the dictionaries back when no window is shown; the next window_shown() loads them again.
  void release_if_unused();

 private:
  explicit SpellingDictionaries(WebKitWebContext* context);
  static int on_load_timer(void* self);
  void stop_load_timer();

  WebKitWebContext* context_;  // not owned: the context owns this object
  unsigned shown_windows_ = 0;
  unsigned load_timer_ = 0;
  bool loaded_ = false;
};

}  // namespace obrin::linux_desktop
