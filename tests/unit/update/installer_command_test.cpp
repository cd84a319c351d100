// The command lines that start a Windows installer, with both quoting rules, as tables.
#include "update/installer_command.h"

#include <gtest/gtest.h>

namespace obrin::update {
namespace {

TEST(InstallerCommand, NsisQuotingOfOneArgument) {
  struct Case {
    std::string argument;
    std::optional<std::string> quoted;  // none: left out
  };
  const Case cases[] = {
      {"--autostart", "--autostart"},
      {"", "\"\""},
      {"--server=https://chat.example/", "\"--server=https://chat.example/\""},  // "/" forces quotes
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\dir\\", "C:\\dir\\"},              // trailing backslashes stay without quotes
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // ... and are doubled before the closing quote
      {"a\\b", "a\\b"},                        // other backslashes unchanged
      {"Привет", "Привет"},
      {" /S x", "\" /S x\""},  // "/" not at the start of the word
      // NSIS has no escape for a quote, and reads a word beginning with "/" as its switch even
      // inside quotes: such arguments are left out.
      {"\" /S", std::nullopt},
      {"x\" /D=C:\\evil", std::nullopt},
      {"a\"b", std::nullopt},
      {"say\"hi\"", std::nullopt},
      {"a\\\"b", std::nullopt},
      {"/S x", std::nullopt},
      {"/D=C:\\evil", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_nsis_argument(c.argument), c.quoted) << c.argument;
}

TEST(InstallerCommand, MsiQuotingOfTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string quoted;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--autostart"}, "--autostart"},
      {{"--server=https://chat.example/"}, "--server=https://chat.example/"},  // no space, no quote
      {{""}, "\"\"\"\""},
      {{"--server=http://a b"}, "--server=\"\"http://a b\"\""},
      {{"two words"}, "\"\"two words\"\""},
      {{"say\"hi"}, "\"\"say\"\"\"\"hi\"\""},
      {{"-k=a\"b"}, "-k=\"\"a\"\"\"\"b\"\""},
      {{"--autostart", "x y"}, "--autostart \"\"x y\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_msi_arguments(c.arguments), c.quoted) << c.quoted;
}

TEST(InstallerCommand, CommandLinesByKindAndMode) {
  struct Case {
    InstallerKind kind;
    std::string mode;
    std::vector<std::string> process_args;
    std::optional<std::string> systemroot;
    std::filesystem::path program;
    std::string arguments;
  };
  const std::filesystem::path exe = "C:/T/OBRIN-0.2.0-installer.exe";
  const std::filesystem::path msi = "C:/T/OBRIN-0.2.0-installer.msi";
  const Case cases[] = {
      {InstallerKind::nsis, "passive", {"--autostart"}, {}, exe, "/P /UPDATE /R /ARGS --autostart"},
      {InstallerKind::nsis, "passive", {}, {}, exe, "/P /UPDATE /R /ARGS"},
      {InstallerKind::nsis, "", {}, {}, exe, "/P /UPDATE /R /ARGS"},  // absent: passive
      {InstallerKind::nsis, "quiet", {"--server=https://a/"}, {}, exe, "/S /UPDATE /R /ARGS \"--server=https://a/\""},
      {InstallerKind::nsis, "basicUi", {"a b"}, {}, exe, "/UPDATE /ARGS \"a b\""},
      // What could read as the installer's own switches is left out; the rest keeps its order.
      {InstallerKind::nsis,
       "passive",
       {"--autostart", "x\" /S y", "/S x", "a\"b", "--server=https://a/"},
       {},
       exe,
       "/P /UPDATE /R /ARGS --autostart \"--server=https://a/\""},
      {InstallerKind::nsis, "passive", {"\" /D=C:\\evil"}, {}, exe, "/P /UPDATE /R /ARGS"},
      {InstallerKind::msi,
       "passive",
       {"--autostart"},
       std::string("C:/Windows"),
       "C:/Windows/System32/msiexec.exe",
       "/i " + msi.string() + " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--autostart\""},
      {InstallerKind::msi,
       "quiet",
       {},
       {},
       "msiexec.exe",
       "/i " + msi.string() + " /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallerKind::msi,
       "basicUi",
       {"x y"},
       {},
       "msiexec.exe",
       "/i " + msi.string() + " /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"\"x y\"\"\""},
  };
  for (const auto& c : cases) {
    InstallSettings settings;
    settings.install_mode = c.mode;
    settings.process_args = c.process_args;
    const auto command = installer_command(c.kind, c.kind == InstallerKind::nsis ? exe : msi, settings, c.systemroot);
    EXPECT_EQ(command.program, c.program) << c.arguments;
    EXPECT_EQ(command.arguments, c.arguments);
  }
}

TEST(InstallerCommand, MsiPathWithASpaceIsQuoted) {
  const auto command = installer_command(InstallerKind::msi, "C:/Temp Folder/OBRIN.msi", {}, {});
  EXPECT_TRUE(command.arguments.starts_with("/i \"C:/Temp Folder/OBRIN.msi\" /passive")) << command.arguments;
}

}  // namespace
}  // namespace obrin::update
