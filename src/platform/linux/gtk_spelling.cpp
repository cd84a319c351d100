#include "platform/linux/gtk_spelling.h"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/types.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/spelling_alphabet.h"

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

// The providers asked first for the program's languages: aspell maps its compiled word lists
// from files, where hunspell reads them into the heap (some 20 MiB for Russian alone). Without
// an aspell dictionary for a language, the next provider checks it as before.
constexpr const char* PROVIDER_ORDER = "aspell,hunspell,nuspell";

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

// The engine keeps its spelling checker's library to itself and offers no choice of provider,
// so the program defines three of the library's entry points: the engine, which calls them through
// the dynamic linker, reaches these (the program exports them, see CMakeLists.txt), and these call
// the library's own. The broker (the library's entry object) is made with the provider order
// above for the program's languages; a dictionary guesses only for words of its own alphabet
// (spelling_alphabet.h). Only this process is concerned; the user's own word lists and settings
// stay where they are.
extern "C" __attribute__((visibility("default"))) void* enchant_broker_init() {
  using Init = void* (*)();
  using SetOrdering = void (*)(void* broker, const char* tag, const char* ordering);
  static const auto library_init = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "enchant_broker_init"));
  static const auto set_ordering = reinterpret_cast<SetOrdering>(dlsym(RTLD_NEXT, "enchant_broker_set_ordering"));
  if (!library_init) return nullptr;
  void* broker = library_init();
  if (broker && set_ordering) {
    for (const char* const* language = obrin::linux_desktop::SPELLING_LANGUAGES; *language; ++language)
      set_ordering(broker, *language, obrin::linux_desktop::PROVIDER_ORDER);
  }
  return broker;
}

namespace {
// The word of the latest guesses: the word under the pointer when a context menu was made.
std::string& word_last_guessed() {
  static std::string word;
  return word;
}

std::string dictionary_language(void* dictionary) {
  using DescribeFn =
      void (*)(const char* tag, const char* provider, const char* description, const char* file, void* data);
  using Describe = void (*)(void* dictionary, DescribeFn describe, void* data);
  static const auto describe = reinterpret_cast<Describe>(dlsym(RTLD_NEXT, "enchant_dict_describe"));
  std::string language;
  if (describe)
    describe(
        dictionary,
        [](const char* tag, const char*, const char*, const char*, void* data) {
          *static_cast<std::string*>(data) = tag ? tag : "";
        },
        &language);
  return language;
}
}  // namespace

// The engine's "add to dictionary" hands over the text it has selected, which in a text field is
// nothing: the word it means is the one its menu offered guesses for, added to the dictionary of
// that word's alphabet only.
extern "C" __attribute__((visibility("default"))) void enchant_dict_add(void* dictionary, const char* word,
                                                                        ssize_t length) {
  using Add = void (*)(void*, const char*, ssize_t);
  static const auto library_add = reinterpret_cast<Add>(dlsym(RTLD_NEXT, "enchant_dict_add"));
  if (!library_add) return;
  if (word && length != 0 && *word) return library_add(dictionary, word, length);
  const std::string& meant = word_last_guessed();
  if (meant.empty() || !obrin::linux_desktop::dictionary_guesses_for(dictionary_language(dictionary), meant)) return;
  library_add(dictionary, meant.c_str(), static_cast<ssize_t>(meant.size()));
}

extern "C" __attribute__((visibility("default"))) char** enchant_dict_suggest(void* dictionary, const char* word,
                                                                              ssize_t length, std::size_t* count) {
  using Suggest = char** (*)(void*, const char*, ssize_t, std::size_t*);
  static const auto library_suggest = reinterpret_cast<Suggest>(dlsym(RTLD_NEXT, "enchant_dict_suggest"));
  if (count) *count = 0;
  if (!library_suggest) return nullptr;
  if (word) {
    const std::string_view text(word, length < 0 ? std::strlen(word) : static_cast<std::size_t>(length));
    word_last_guessed().assign(text);
    if (!obrin::linux_desktop::dictionary_guesses_for(dictionary_language(dictionary), text)) return nullptr;
  }
  return library_suggest(dictionary, word, length, count);
}
