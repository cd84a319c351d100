// The spelling dictionaries of a web context. The checker runs in this process; its Russian and
// English word lists come from the provider that maps them from their files (some 5 MiB, shared
// with other programs that check spelling), else from one that reads them into the heap (some
// 20 MiB). Either way they are loaded only when a page of a shown window first needs them: at the
// first text typed into it, or the first context menu asked for in it (the menu offers the
// checker's guesses for the word under the pointer). A window that is only read costs none of
// it. Once every window has stayed hidden for a while they are given back (the same moment the
// engine's caches are dropped), and the next typing loads them again.
#pragma once

#include <webkit2/webkit2.h>

namespace obrin::linux_desktop {

// Lives on the event-loop thread, attached to its context (see of()).
class SpellingDictionaries {
 public:
  // The dictionaries of this context, made on first use; they live as long as the context.
  // Switches the context's spell checking on.
  static SpellingDictionaries& of(WebKitWebContext* context);

  ~SpellingDictionaries() = default;
  SpellingDictionaries(const SpellingDictionaries&) = delete;
  SpellingDictionaries& operator=(const SpellingDictionaries&) = delete;

  // Loads the dictionaries, if they are not loaded yet, when the view's page first takes a key that
  // types text or a secondary click; before the engine sees the event, so that its first check
  // has them.
  void watch(WebKitWebView* view);

  void window_shown();
  void window_hidden();
  // Gives the dictionaries back when no window is shown; the next watched key or click loads them
  // again.
  void release_if_unused();

  bool loaded() const { return loaded_; }

 private:
  explicit SpellingDictionaries(WebKitWebContext* context);
  void load();
  static gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer self);
  static gboolean on_button_press(GtkWidget* view, GdkEventButton* event, gpointer self);

  WebKitWebContext* context_;  // not owned: the context owns this object
  unsigned shown_windows_ = 0;
  bool loaded_ = false;
};

}  // namespace obrin::linux_desktop
