#include "platform/linux/dialog_texts.h"

#include <libintl.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <system_error>

#include "platform/linux/private_folder.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;

bool reads_no_catalog(std::string_view locale) { return locale.empty() || locale == "C" || locale == "POSIX"; }

std::string language_of(std::string_view name) { return std::string(name.substr(0, name.find_first_of("_.@"))); }

// A language's code is letters alone ("ru", "sr", "C"): anything else in the list (a path) is not
// made into a folder.
bool plain_language(std::string_view language) {
  return !language.empty() && std::all_of(language.begin(), language.end(),
                                          [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Points `link` at `target`, replacing whatever is there in one step, so that a second copy of
// the program starting at the same moment never sees the link missing.
Result<void> link_to(const fs::path& target, const fs::path& link) {
  std::error_code error;
  if (fs::is_symlink(link, error) && fs::read_symlink(link, error) == target) return {};
  fs::create_directories(link.parent_path(), error);
  if (error) return fail(link.parent_path().string() + ": " + error.message());
  fs::path fresh = link;
  fresh += ".new-" + std::to_string(getpid());
  fs::remove(fresh, error);
  fs::create_symlink(target, fresh, error);
  if (!error) fs::rename(fresh, link, error);
  if (error) {
    fs::remove(fresh, error);
    return fail(link.string() + ": " + error.message());
  }
  return {};
}

}  // namespace

std::vector<std::string> catalog_languages(std::string_view messages_locale, std::string_view language_list) {
  if (reads_no_catalog(messages_locale)) return {};
  std::vector<std::string> names;
  auto add = [&](std::string_view name) {
    auto language = language_of(name);
    if (plain_language(language) && std::find(names.begin(), names.end(), language) == names.end())
      names.push_back(language);
  };
  if (language_list.empty()) {
    add(messages_locale);
    return names;
  }
  while (!language_list.empty()) {
    const auto end = std::min(language_list.find(':'), language_list.size());
    const auto name = language_list.substr(0, end);
    // gettext stops at a C in the list: the texts as written.
    if (name == "C" || name == "POSIX") break;
    add(name);
    language_list.remove_prefix(std::min(end + 1, language_list.size()));
  }
  return names;
}

Result<void> read_domains_in_russian(std::span<const RussianCatalog> catalogs, std::span<const std::string> languages,
                                     const fs::path& folder) {
  if (auto made = make_private_folder(folder); !made) return made;
  for (const auto& [domain, from] : catalogs) {
    const char* bound = bindtextdomain(domain, nullptr);
    // Already ours (a second call): its links lead to the same catalog.
    if (!bound || fs::path(bound) == folder) continue;
    const std::string catalog = std::string(domain) + ".mo";
    const fs::path russian = from.value_or(fs::path(bound)) / "ru/LC_MESSAGES" / catalog;
    std::error_code error;
    if (!fs::is_regular_file(russian, error)) continue;
    for (const auto& language : languages) {
      if (auto linked = link_to(russian, folder / language / "LC_MESSAGES" / catalog); !linked) return linked;
    }
    if (!bindtextdomain(domain, folder.c_str())) return fail(std::string(domain) + ": the catalog cannot be bound");
    // Russian in UTF-8 even where the process's character set is ASCII (a C locale), as the
    // toolkit's widgets take every text.
    bind_textdomain_codeset(domain, "UTF-8");
  }
  return {};
}

Result<void> read_dialog_texts_in_russian(const fs::path& folder, const std::optional<fs::path>& engine_catalogs) {
  // Under the C locale no catalog is read at all; its twin that reads them changes nothing else:
  // there are no catalogs for it but the ones bound here.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (reads_no_catalog(messages ? messages : "")) std::setlocale(LC_MESSAGES, "C.UTF-8");
  messages = std::setlocale(LC_MESSAGES, nullptr);
  const char* language_list = std::getenv("LANGUAGE");
  auto languages = catalog_languages(messages ? messages : "", language_list ? language_list : "");
  std::vector<RussianCatalog> catalogs = {{"gtk30", std::nullopt}, {"glib20", std::nullopt}};
  // The engine's library in this process: the same domain as in the pages' processes.
  if (engine_catalogs) catalogs.push_back({"WebKitGTK-4.1", *engine_catalogs});
  return read_domains_in_russian(catalogs, languages, folder);
}

}  // namespace obrin::linux_desktop
