#include "platform/linux/gtk_spelling.h"

#include <glib.h>

namespace obrin::linux_desktop {

namespace {

constexpr const char* CONTEXT_KEY = "obrin-spelling-dictionaries";

// Russian and English; a language whose dictionary is not installed is left out by the checker.
const char* const SPELLING_LANGUAGES[] = {"ru_RU", "en_US", nullptr};
// The checker answers an empty list with the locale's dictionary, so the dictionaries are given
// back by asking for "zxx", the language code for "no linguistic content", which has none.
const char* const NO_DICTIONARY[] = {"zxx", nullptr};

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
  webkit_web_context_set_spell_checking_enabled(context_, TRUE);
}

SpellingDictionaries::~SpellingDictionaries() { stop_load_timer(); }

void SpellingDictionaries::window_shown() {
  ++shown_windows_;
  if (!loaded_ && !load_timer_) load_timer_ = g_timeout_add(SPELLING_LOAD_DELAY_MS, &on_load_timer, this);
}

void SpellingDictionaries::window_hidden() {
  if (shown_windows_ > 0) --shown_windows_;
  if (shown_windows_ == 0) stop_load_timer();  // hidden again before they were needed
}

void SpellingDictionaries::release_if_unused() {
  if (shown_windows_ > 0 || !loaded_) return;
  webkit_web_context_set_spell_checking_languages(context_, NO_DICTIONARY);
  loaded_ = false;
}

int SpellingDictionaries::on_load_timer(void* data) {
  auto* self = static_cast<SpellingDictionaries*>(data);
  self->load_timer_ = 0;
  webkit_web_context_set_spell_checking_languages(self->context_, SPELLING_LANGUAGES);
  self->loaded_ = true;
  return G_SOURCE_REMOVE;
}

void SpellingDictionaries::stop_load_timer() {
  if (load_timer_) g_source_remove(load_timer_);
  load_timer_ = 0;
}

}  // namespace obrin::linux_desktop
