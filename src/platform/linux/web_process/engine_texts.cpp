// Loaded by the engine into each of the program's web processes. The engine's own texts in a
// page (a file field's "Choose File" and "no file selected", the field checks' messages) come
// from its translation catalog in that process, in the process's language: English under a
// C locale or where the user's locale is not installed, and English still for most of them under
// a Russian one, since the distribution's Russian catalog of the engine lacks them. Here they
// come from the program's catalog, in Russian whatever the locale.
#include <libintl.h>
#include <webkit2/webkit-web-extension.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// The engine's text domain: its library's name and API version.
constexpr const char* ENGINE_TEXT_DOMAIN = "WebKitGTK-4.1";

bool messages_untranslated() {
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  return !messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0;
}

}  // namespace

// folder: the program's catalogs (<folder>/ru/LC_MESSAGES/<domain>.mo), as the host gave it.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* user_data) {
  GVariant* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  // The catalogs are not read under the C locale, whatever the language asked for: the locale
  // that needs no files and reads them.
  if (messages_untranslated()) std::setlocale(LC_MESSAGES, "C.UTF-8");
  // Only this process: the engine starts nothing else from it. Set while the process starts, before
  // a page asks for any text.
  setenv("LANGUAGE", "ru", 1);
  bindtextdomain(ENGINE_TEXT_DOMAIN, g_variant_get_string(data, nullptr));
  bind_textdomain_codeset(ENGINE_TEXT_DOMAIN, "UTF-8");
}
