#include "platform/linux/gtk_spelling.h"

#include <gtk/gtk.h>

namespace obrin::linux_desktop {

namespace {

constexpr const char* CONTEXT_KEY = "obrin-spelling-dictionaries";

// Russian and English; a language whose dictionary is not installed is left out by the checker.
const char* const SPELLING_LANGUAGES[] = {"ru_RU", "en_US", nullptr};
// The checker answers an empty list with the locale's dictionary, so the dictionaries are given
// back by asking for "zxx", the language code for "no linguistic content", which has none.
const char* const NO_DICTIONARY[] = {"zxx", nullptr};

// A key that puts text into a field: a character typed, or a paste. Escape, Enter, Tab, the arrows
// and shortcuts type nothing (the update prompt is answered with them).
bool types_text(const GdkEventKey* event) {
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers & GDK_CONTROL_MASK) return event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V;
  if (modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK)) return false;
  if (event->keyval == GDK_KEY_Insert) return modifiers & GDK_SHIFT_MASK;
  const gunichar character = gdk_keyval_to_unicode(event->keyval);
  return character >= 0x20 && character != 0x7f;
}

}  // namespace

SpellingDictionaries& SpellingDictionaries::of(WebKitWebContext* context) {
  auto* found = static_cast<SpellingDictionaries*>(g_object_get_data(G_OBJECT(context), CONTEXT_KEY));
  if (found) return *found;
  auto* made = new SpellingDictionaries(context);
  g_object_set_data_full(G_OBJECT(context), CONTEXT_KEY, made,
                         [](gpointer data) { delete static_cast<SpellingDictionaries*>(data); });
  return *made;
}

SpellingDictionaries::SpellingDictionaries(WebKitWebContext* context) : context_(context) {
  // On, with no language asked for yet: the checker loads nothing until load().
  webkit_web_context_set_spell_checking_enabled(context_, TRUE);
}

void SpellingDictionaries::watch(WebKitWebView* view) {
  // The context outlives its views (each holds a reference to it), so the handlers need no
  // disconnecting.
  g_signal_connect(view, "key-press-event", G_CALLBACK(&SpellingDictionaries::on_key_press), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&SpellingDictionaries::on_button_press), this);
}

void SpellingDictionaries::window_shown() { ++shown_windows_; }

void SpellingDictionaries::window_hidden() {
  if (shown_windows_ > 0) --shown_windows_;
}

void SpellingDictionaries::release_if_unused() {
  if (shown_windows_ > 0 || !loaded_) return;
  webkit_web_context_set_spell_checking_languages(context_, NO_DICTIONARY);
  loaded_ = false;
}

void SpellingDictionaries::load() {
  if (loaded_) return;
  webkit_web_context_set_spell_checking_languages(context_, SPELLING_LANGUAGES);
  loaded_ = true;
}

gboolean SpellingDictionaries::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  if (types_text(event)) static_cast<SpellingDictionaries*>(self)->load();
  return GDK_EVENT_PROPAGATE;
}

gboolean SpellingDictionaries::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY)
    static_cast<SpellingDictionaries*>(self)->load();
  return GDK_EVENT_PROPAGATE;
}

}  // namespace obrin::linux_desktop
