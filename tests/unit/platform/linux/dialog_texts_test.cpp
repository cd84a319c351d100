// GTK's and GLib's catalogs read in Russian whatever the user's language, and no other catalog:
// the languages gettext will look a catalog up under, and the folder that answers each with the
// Russian one, read back through gettext itself.
#include "platform/linux/dialog_texts.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;

TEST(DialogTexts, LanguagesAsGettextLooksThemUp) {
  struct Case {
    const char* locale;
    const char* language_list;
    std::vector<std::string> languages;
  };
  const Case cases[] = {
      {"C", "", {}},
      {"POSIX", "de", {}},  // LANGUAGE is not read under C
      {"C.UTF-8", "", {"C"}},
      {"en_US.UTF-8", "", {"en"}},
      {"de_DE.UTF-8@euro", "", {"de"}},
      {"en_US.UTF-8", "de_DE:fr::en_GB", {"de", "fr", "en"}},
      {"en_US.UTF-8", "en_US:en", {"en"}},
      {"en_US.UTF-8", "sr@latin:C:fr", {"sr"}},     // the list ends at a C
      {"en_US.UTF-8", "/etc:de/../..:fr", {"fr"}},  // never a path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalog_languages(c.locale, c.language_list), c.languages) << c.locale << " / " << c.language_list;
  }
}

// A catalog in gettext's file format: its header, then each text and its translation.
std::string catalog_of(std::vector<std::pair<std::string, std::string>> texts) {
  texts.insert(texts.begin(), {"", "Content-Type: text/plain; charset=UTF-8\n"});
  const auto count = static_cast<std::uint32_t>(texts.size());
  const std::uint32_t originals = 28, translations = originals + 8 * count;
  std::uint32_t next = translations + 8 * count;
  auto word = [](std::string& out, std::uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); };
  std::string tables, strings;
  auto place = [&](const std::string& piece) {
    word(tables, static_cast<std::uint32_t>(piece.size()));
    word(tables, next);
    strings += piece;
    strings += '\0';
    next += static_cast<std::uint32_t>(piece.size()) + 1;
  };
  for (const auto& text : texts) place(text.first);
  for (const auto& text : texts) place(text.second);
  std::string file;
  for (std::uint32_t value : {0x950412deU, 0U, count, originals, translations, 0U, next}) word(file, value);
  return file + tables + strings;
}

// Puts the process's message locale, LANGUAGE and one domain's binding back as they were.
class DialogTextsGettext : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_ = std::setlocale(LC_MESSAGES, nullptr);
    if (const char* list = std::getenv("LANGUAGE")) language_list_ = list;
    root_ = test::isolated_home() / "dialog-texts";
    fs::remove_all(root_);
  }
  void TearDown() override {
    std::setlocale(LC_MESSAGES, locale_.c_str());
    if (language_list_.empty()) {
      unsetenv("LANGUAGE");
    } else {
      setenv("LANGUAGE", language_list_.c_str(), 1);
    }
  }
  std::string locale_, language_list_;
  fs::path root_;
};

TEST_F(DialogTextsGettext, OnlyTheBoundDomainsReadRussianUnderAnyLanguage) {
  const fs::path system = root_ / "system";
  test_support::write_file(system / "ru/LC_MESSAGES/obrin-toolkit.mo", catalog_of({{"_Cancel", "_Отмена"}}));
  test_support::write_file(system / "de/LC_MESSAGES/obrin-toolkit.mo", catalog_of({{"_Cancel", "_Abbrechen"}}));
  test_support::write_file(system / "de/LC_MESSAGES/obrin-other.mo", catalog_of({{"_Cancel", "_Abbrechen"}}));
  bindtextdomain("obrin-toolkit", system.c_str());
  bindtextdomain("obrin-other", system.c_str());
  bindtextdomain("obrin-no-russian", system.c_str());
  const fs::path program = root_ / "program";
  test_support::write_file(program / "ru/LC_MESSAGES/obrin-engine.mo", catalog_of({{"Leave Page", "Уйти"}}));
  bindtextdomain("obrin-engine", system.c_str());
  const RussianCatalog catalogs[] = {
      {"obrin-toolkit", std::nullopt}, {"obrin-no-russian", std::nullopt}, {"obrin-engine", program}};

  std::setlocale(LC_MESSAGES, "C.UTF-8");
  setenv("LANGUAGE", "de", 1);
  ASSERT_STREQ(dgettext("obrin-toolkit", "_Cancel"), "_Abbrechen");  // the user's, so far

  const fs::path ours = root_ / "ours";
  const std::vector<std::string> languages = {"de", "C"};
  ASSERT_TRUE(read_domains_in_russian(catalogs, languages, ours).has_value());
  EXPECT_STREQ(dgettext("obrin-toolkit", "_Cancel"), "_Отмена");
  EXPECT_STREQ(dgettext("obrin-engine", "Leave Page"), "Уйти") << "from the catalog given for it";
  EXPECT_STREQ(dgettext("obrin-other", "_Cancel"), "_Abbrechen") << "a domain not asked for keeps the user's";
  EXPECT_EQ(fs::path(bindtextdomain("obrin-no-russian", nullptr)), system) << "no Russian catalog: left as it was";
  unsetenv("LANGUAGE");
  EXPECT_STREQ(dgettext("obrin-toolkit", "_Cancel"), "_Отмена") << "under C.UTF-8 alone";
  EXPECT_EQ(fs::status(ours).permissions() & fs::perms::all, fs::perms::owner_all);

  // Called again (another copy of the program, the same user): the links stay as they are.
  ASSERT_TRUE(read_domains_in_russian(catalogs, languages, ours).has_value());
  EXPECT_STREQ(dgettext("obrin-toolkit", "_Cancel"), "_Отмена");
}

}  // namespace
}  // namespace obrin::linux_desktop
