// GTK's own dialogs in the program's window (its file chooser, the save dialog of an image, the
// print dialog) and the engine's in the window's process (its password dialog, the question before
// a page is left) take their texts from catalogs in the user's language, English under a C locale.
// Here those catalogs alone are read in Russian: the process's language, its environment (which the
// programs it starts and the pages' own language come from) and every other catalog stay as the
// user has them.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace obrin::linux_desktop {

// The languages gettext looks a catalog up under, as the folder names it tries last for each
// (the part of a name before its territory, code set and modifier), for the message locale and the
// LANGUAGE list given; none for the C locale, which reads no catalog.
std::vector<std::string> catalog_languages(std::string_view messages_locale, std::string_view language_list);

// A text domain and the folder of its Russian catalog (<from>/ru/LC_MESSAGES/<domain>.mo); no
// folder: where the domain is bound now.
struct RussianCatalog {
  const char* domain;
  std::optional<std::filesystem::path> from;
};

// Binds each domain to `folder`, where every language of `languages` leads to the domain's
// Russian catalog. A domain without a Russian catalog is left as it is.
Result<void> read_domains_in_russian(std::span<const RussianCatalog> catalogs, std::span<const std::string> languages,
                                     const std::filesystem::path& folder);

// For this process: GTK's and GLib's texts, and the engine's from `engine_catalogs` (the program's
// catalog folder) when given. folder: a private one of the program's, for the links that choose
// the catalogs. Called once the toolkit has bound its catalogs.
Result<void> read_dialog_texts_in_russian(const std::filesystem::path& folder,
                                          const std::optional<std::filesystem::path>& engine_catalogs);

}  // namespace obrin::linux_desktop
