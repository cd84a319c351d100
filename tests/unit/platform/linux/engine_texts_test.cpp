// Where a program finds what it puts into its web processes: beside itself once installed, in its
// build tree when it runs from there, and never in a build tree it was not run from.
#include "platform/linux/engine_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;

// Writes a full set, the module and the Russian catalog under its gettext path, so that a case
// that must find nothing can be made by leaving one of them out. The contents are mere markers.
void lay_out(const fs::path& module_folder, const fs::path& catalog_folder) {
  fs::create_directories(module_folder);
  fs::create_directories(catalog_folder / "ru/LC_MESSAGES");
  test_support::write_file(module_folder / "libobrin-web-process.so", "module");
  test_support::write_file(catalog_folder / "ru/LC_MESSAGES/WebKitGTK-4.1.mo", "catalog");
}

TEST(EngineTexts, FoundBesideTheProgramOrInTheBuildItRunsFrom) {
  const fs::path root = test::isolated_home() / "engine-texts";
  const fs::path usr = root / "usr", build = root / "build", other_build = root / "build2";
  lay_out(usr / "lib/obrin/web-process", usr / "share/obrin/locale");
  lay_out(build / "engine-texts/web-process", build / "engine-texts/locale");
  // A full set here too, so the last case can come back empty only because of where the program
  // is: "build2" begins with the text "build" but is not inside that folder.
  lay_out(other_build / "engine-texts/web-process", other_build / "engine-texts/locale");
  fs::create_directories(root / "opt/bin");
  // The module without its catalog: half a set must count as none, and must not send the search on
  // to the build tree.
  fs::create_directories(root / "half/lib/obrin/web-process");
  test_support::write_file(root / "half/lib/obrin/web-process/libobrin-web-process.so", "module, no catalog");

  struct Case {
    const char* name;
    fs::path program;
    std::optional<fs::path> module_folder;
  };
  // The programs themselves are never created, only their paths are given: usr/bin/obrin has its
  // module in usr/lib/obrin/web-process, beside bin.
  const Case cases[] = {
      {"installed", usr / "bin/obrin", usr / "lib/obrin/web-process"},
      {"run from the build tree", build / "src/startup/obrin-demo", build / "engine-texts/web-process"},
      {"installed elsewhere without its files", root / "opt/bin/obrin", std::nullopt},
      {"installed with only half of them, beside a build", root / "half/bin/obrin", std::nullopt},
      {"in another build tree whose name starts alike", other_build / "src/startup/obrin-demo", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = find_engine_texts(c.program, build);
    // Stops at a mismatch, so the expected folder is known to be set when it is dereferenced
    // below.
    ASSERT_EQ(found.has_value(), c.module_folder.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->module_folder, *c.module_folder) << c.name;
    }
  }
}

}  // namespace
}  // namespace obrin::linux_desktop
