// What only the Linux autostart entry does: the rules of desktop files and which of them decides,
// the text and quoting of the user's file, system files never written (a disable over one
// writes a hiding user file), folders, refusals, and the folders read from the environment. The
// rest is tests/contract/autostart_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "contract/linux/exec_line.h"
#include "platform/linux/autostart.h"
#include "support/files.h"
#include "support/isolated_home.h"

#ifdef OBRIN_TEST_WITH_GLIB
#include <glib.h>
#endif

namespace obrin::linux_desktop {
namespace {

namespace fs = std::filesystem;
using contract::unquote_exec;
using test_support::read_file;
using test_support::write_file;

// The baseline that counts as switched on: an application with a command. Cases append lines to
// it, so the appended key is the only thing that can change the outcome.
const std::string ENABLED_TEXT = "[Desktop Entry]\nType=Application\nName=OBRIN\nExec=/usr/bin/obrin --autostart\n";

// Fresh folders for one case: the user's autostart folder and two system ones.
XdgAutostartPlaces fresh_places(const std::string& name) {
  // The counter is shared by all callers in the process, so two cases with the same name still get
  // separate folders, such as rules-1 and rules-2.
  static int count = 0;
  const fs::path root = test::isolated_home() / "autostart-cases" / (name + "-" + std::to_string(++count));
  // Only the root is made here. The user's folder and both system folders stay absent until a case
  // fills them, which lets the tests see what enabling creates by itself.
  fs::create_directories(root);
  // The order of the system folders is their rank: etc1 is asked before etc2.
  return {root / "config/autostart", {root / "etc1/autostart", root / "etc2/autostart"}};
}

// The expected file texts further down depend on these values: "OBRIN" gives both the file name
// OBRIN.desktop and the Name key, "chat.obrin.client" gives the Icon key, and the default program
// appears in Exec.
std::shared_ptr<AutostartEntry> entry_at(const XdgAutostartPlaces& places,
                                         const fs::path& program = "/opt/obrin/obrin") {
  return make_xdg_autostart_entry(places, program, "OBRIN", "chat.obrin.client", {"--autostart"});
}

// Every name in a folder, to catch stray temporary files.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a folder that is missing or cannot be opened gives an empty
  // list instead of an exception.
  for (const auto& item : fs::directory_iterator(dir, error)) names.push_back(item.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the Exec value still escaped and quoted, because unquote_exec undoes both layers itself. A
// malformed file or one without the key gives an empty string, which then fails the comparison in
// the calling test.
std::string exec_of(const fs::path& file) {
  const auto keys = parse_desktop_entry(read_file(file));
  if (!keys || !keys->contains("Exec")) return "";
  return keys->at("Exec");
}

// What the file rules decide, for the user's file and the two system files (beyond the plain
// present, absent and switched-off entries of the contract).
TEST(XdgAutostartRules, TheTrayItemNamesTheStartWithTheSession) {
  EXPECT_EQ(obrin::autostart_menu_text(), "Запускать при входе в систему");
}

// The first place that holds anything named OBRIN.desktop decides alone, in the order user,
// system1, system2. Whatever is wrong with that entry turns autostart off; it does not pass the
// question on to the next folder.
TEST(XdgAutostartRules, EffectiveEntryDecides) {
  constexpr const char* FOLDER = "\x01folder";  // a folder where the file should be
  struct Case {
    const char* name;
    // In the table {} means that no file is there, while "" means a file that exists and is empty.
    // The difference matters, since an empty user file is malformed and still decides.
    std::optional<std::string> user;
    std::optional<std::string> system1;
    std::optional<std::string> system2;
    bool enabled;
  };
  // Some rows need a second look. In the first, Hidden=true stands in another group and so does
  // not count. Hidden=1 reads as true, but Hidden=yes is no boolean and is ignored, leaving the
  // entry on. With Hidden given twice, true and then false, the later value wins and the entry is
  // on.
  const std::vector<Case> cases = {
      {"user file with comments, spaces and other groups",
       "# made by hand\n\n[Desktop Entry]\r\nType = Application\n  Exec= obrin\nName[ru]=ОБРИН\n"
       "[Desktop Action x]\nHidden=true\n",
       {},
       {},
       true},
      {"user file Hidden=true", ENABLED_TEXT + "Hidden=true\n", {}, {}, false},
      {"user file Hidden=1", ENABLED_TEXT + "Hidden=1\n", {}, {}, false},
      {"user file Hidden with a meaningless value", ENABLED_TEXT + "Hidden=yes\n", {}, {}, true},
      {"user file Hidden=false", ENABLED_TEXT + "Hidden=false\n", {}, {}, true},
      {"switched off with 0 and a trailing space", ENABLED_TEXT + "X-GNOME-Autostart-enabled=0 \n", {}, {}, false},
      {"switched on explicitly", ENABLED_TEXT + "X-GNOME-Autostart-enabled=true\n", {}, {}, true},
      {"last of two equal keys counts", ENABLED_TEXT + "Hidden=true\nHidden=false\n", {}, {}, true},
      {"not an application", "[Desktop Entry]\nType=Link\nName=OBRIN\nURL=https://x/\n", {}, {}, false},
      {"no command", "[Desktop Entry]\nType=Application\nName=OBRIN\n", {}, {}, false},
      {"system file only, hidden", {}, ENABLED_TEXT + "Hidden=true\n", {}, false},
      {"second system folder", {}, {}, ENABLED_TEXT, true},
      {"first system folder before the second", {}, ENABLED_TEXT + "Hidden=true\n", ENABLED_TEXT, false},
      {"system file overridden by a hiding user file", ENABLED_TEXT + "Hidden=true\n", ENABLED_TEXT, {}, false},
      {"switched-off system file overridden by a user file",
       ENABLED_TEXT,
       ENABLED_TEXT + "X-GNOME-Autostart-enabled=false\n",
       {},
       true},
      {"malformed: no group", "Type=Application\nExec=obrin\n", {}, {}, false},
      {"malformed: a line that is no key",
       "[Desktop Entry]\nType=Application\nExec=obrin\njust words\n",
       {},
       {},
       false},
      {"malformed: first group is another",
       "[Other]\nA=b\n[Desktop Entry]\nType=Application\nExec=obrin\n",
       {},
       {},
       false},
      {"malformed: unclosed group", "[Desktop Entry\nType=Application\nExec=obrin\n", {}, {}, false},
      {"malformed: not UTF-8", "[Desktop Entry]\nType=Application\nExec=obrin\xff\n", {}, {}, false},
      {"malformed: empty file", "", {}, {}, false},
      {"malformed user file still overrides the system file", "garbage\n", ENABLED_TEXT, {}, false},
      {"folder at the user file's place overrides the system file", FOLDER, ENABLED_TEXT, {}, false},
      {"folder at the system file's place", {}, FOLDER, ENABLED_TEXT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto places = fresh_places("rules");
    // Each file is paired with its folder by pointer, so *content is the optional and **content is
    // the text in it.
    const std::pair<const std::optional<std::string>*, fs::path> files[] = {
        {&c.user, places.user_dir}, {&c.system1, places.system_dirs[0]}, {&c.system2, places.system_dirs[1]}};
    for (const auto& [content, dir] : files) {
      if (!*content) continue;
      // The marker is compared by its text, so no real file content in the table may be equal to
      // it.
      if (**content == FOLDER)
        fs::create_directories(dir / "OBRIN.desktop");
      else
        write_file(dir / "OBRIN.desktop", **content);
    }
    const auto enabled = entry_at(places)->is_enabled();
    // A malformed or hidden entry is a normal answer of "off", not an error, so a value is
    // required in every row. A failed ASSERT ends the whole test, while the EXPECT below lets the
    // other rows run.
    ASSERT_TRUE(enabled.has_value()) << enabled.error().text;
    EXPECT_EQ(*enabled, c.enabled);
  }
}

// Enabling and disabling from each starting point: the state afterwards, the user's file, and
// the system files left exactly as they were.
TEST(XdgAutostartRules, EnableAndDisableWriteOnlyTheUsersFile) {
  enum class Action { enable, disable };
  // What should be left at the user's place: no file, an entry that starts the program, or the
  // same entry ending in Hidden=true, which masks a system file of the same name.
  enum class UserFile { absent, ours, hiding };
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string> system;
    Action action;
    bool enabled_after;
    UserFile user_file_after;
  };
  const std::string HIDDEN = ENABLED_TEXT + "Hidden=true\n";
  // What disable does depends on whether a system file exists, not on whether that file is on.
  // Without one, the user's file is simply removed. With one, a hiding file is written, even if
  // the system file is already hidden, so the result does not hang on what the system file says
  // later.
  const std::vector<Case> cases = {
      {"enable from nothing", {}, {}, Action::enable, true, UserFile::ours},
      {"enable over a malformed file", "\x01\x02 not a desktop file", {}, Action::enable, true, UserFile::ours},
      {"enable over a hiding user file", HIDDEN, ENABLED_TEXT, Action::enable, true, UserFile::ours},
      {"enable over a switched-off file",
       ENABLED_TEXT + "X-GNOME-Autostart-enabled=false\n",
       {},
       Action::enable,
       true,
       UserFile::ours},
      {"enable over a switched-off system file",
       {},
       ENABLED_TEXT + "X-GNOME-Autostart-enabled=false\n",
       Action::enable,
       true,
       UserFile::ours},
      {"disable removes the user's file", ENABLED_TEXT, {}, Action::disable, false, UserFile::absent},
      {"disable with nothing there", {}, {}, Action::disable, false, UserFile::absent},
      {"disable hides a system file", {}, ENABLED_TEXT, Action::disable, false, UserFile::hiding},
      {"disable over user and system files", ENABLED_TEXT, ENABLED_TEXT, Action::disable, false, UserFile::hiding},
      {"disable hides even a system file that is off", {}, HIDDEN, Action::disable, false, UserFile::hiding},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto places = fresh_places("switch");
    const fs::path user_file = places.user_dir / "OBRIN.desktop";
    const fs::path system_file = places.system_dirs[0] / "OBRIN.desktop";
    if (c.user) write_file(user_file, *c.user);
    if (c.system) write_file(system_file, *c.system);
    const auto entry = entry_at(places);

    const auto done = c.action == Action::enable ? entry->enable() : entry->disable();
    ASSERT_TRUE(done.has_value()) << done.error().text;

    // The same entry object is asked again after the change, so an answer remembered from before
    // the switch would show up here.
    const auto enabled = entry->is_enabled();
    ASSERT_TRUE(enabled.has_value()) << enabled.error().text;
    EXPECT_EQ(*enabled, c.enabled_after);
    // The system file is compared byte for byte, after enabling as well as after disabling.
    if (c.system) {
      EXPECT_EQ(read_file(system_file), *c.system);
    }
    switch (c.user_file_after) {
      case UserFile::absent:
        // symlink_status does not follow links, so a dangling link left at this place would still
        // count as present and fail the check.
        EXPECT_FALSE(fs::exists(fs::symlink_status(user_file)));
        break;
      case UserFile::ours:
        // The whole text is compared, which proves that enabling replaces an older file rather
        // than merging into it: no earlier Hidden or switched-off line survives. The program path
        // is quoted even though it has no special characters, while the argument stays bare.
        EXPECT_EQ(read_file(user_file),
                  "[Desktop Entry]\nType=Application\nName=OBRIN\nExec=\"/opt/obrin/obrin\" --autostart\n"
                  "Icon=chat.obrin.client\nX-GNOME-Autostart-enabled=true\n");
        break;
      case UserFile::hiding:
        EXPECT_EQ(read_file(user_file),
                  "[Desktop Entry]\nType=Application\nName=OBRIN\nExec=\"/opt/obrin/obrin\" --autostart\n"
                  "Icon=chat.obrin.client\nHidden=true\n");
        break;
    }
    if (fs::exists(places.user_dir)) {
      const auto names = names_in(places.user_dir);
      // Anything besides the entry itself would be a leftover, such as a temporary file from
      // writing. An empty folder is fine after a disable that removed the file.
      EXPECT_TRUE(names.empty() || names == std::vector<std::string>{"OBRIN.desktop"}) << names.size() << " files";
    }
  }
}

TEST(XdgAutostartRules, EnableCreatesTheFoldersPrivateToTheUser) {
  const auto places = fresh_places("folders");
  ASSERT_FALSE(fs::exists(places.user_dir.parent_path() / "config"));
  ASSERT_TRUE(entry_at(places)->enable().has_value());
  struct stat info {};
  ASSERT_EQ(::stat(places.user_dir.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries. The folder must be open to its
  // owner only, while the entry inside is 0644.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((places.user_dir / "OBRIN.desktop").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(XdgAutostartRules, SwitchingBackAndForthFollowsTheFile) {
  const auto places = fresh_places("flip");
  write_file(places.system_dirs[1] / "OBRIN.desktop", ENABLED_TEXT);
  const auto entry = entry_at(places);
  // The sequence repeats both states, so enabling what is on and disabling what is off must
  // succeed too and change nothing. With a system file present, every "off" here needs the hiding
  // file and every "on" has to replace it.
  for (bool on : {false, true, true, false, false, true}) {
    ASSERT_TRUE((on ? entry->enable() : entry->disable()).has_value());
    // The fallback is the opposite of the expected value, so a failed query cannot pass as the
    // right answer. Other checks in these tests use value_or in the same way.
    EXPECT_EQ(entry->is_enabled().value_or(!on), on);
  }
  // This file lies in the second system folder, so the hiding has to work for lower-ranked folders
  // too, again without touching them.
  EXPECT_EQ(read_file(places.system_dirs[1] / "OBRIN.desktop"), ENABLED_TEXT);
}

// Paths that need quoting come back unchanged when the Exec value is read by the rules.
TEST(XdgAutostartExec, ProgramPathSurvivesQuoting) {
  // Each path brings in its own trouble: spaces that would split it, the quote, backslash, dollar
  // and backtick that need escaping inside quotes, percent signs that would read as field codes,
  // characters special to a shell, a tab and a line break that would break the line format, and
  // non-ASCII letters.
  const std::vector<std::string> programs = {
      "/usr/bin/obrin",
      "/home/user/My Programs/OBRIN/obrin",
      "/opt/\"quoted\" name/obrin",
      "/opt/back\\slash/obrin",
      "/opt/$HOME and `date`/obrin",
      "/opt/100% sure/%u/obrin",
      "/opt/it's; a & b | (c) <d> ~e *f ?g #h/obrin",
      "/opt/tab\there/new\nline/obrin",
      "/home/пользователь/Программы/obrin",
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program);
    const auto places = fresh_places("exec");
    ASSERT_TRUE(entry_at(places, program)->enable().has_value());
    const std::string exec = exec_of(places.user_dir / "OBRIN.desktop");
    // Comparing the full list also catches a path split at a space, which would give more than two
    // items. The parentheses around the vector keep the macro from taking its comma as an argument
    // separator.
    EXPECT_EQ(unquote_exec(exec), (std::vector<std::string>{program, "--autostart"})) << exec;
#ifdef OBRIN_TEST_WITH_GLIB
    // The desktop's own reading: the key file's string rules, then shell-like argument splitting.
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(file, (places.user_dir / "OBRIN.desktop").c_str(), G_KEY_FILE_NONE, nullptr));
    // GLib undoes the layers in two steps: this call resolves the key file's string escapes, and
    // g_shell_parse_argv then removes the quoting. Neither knows field codes, so a doubled percent
    // sign is still there afterwards.
    gchar* value = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(value, nullptr);
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(value, &argc, &argv, nullptr)) << value;
    std::vector<std::string> parsed(argv, argv + argc);
    for (auto& argument : parsed) {  // the field code %% is a literal %
      // One sign of each pair is erased and the search goes on behind the one that remains, so no
      // sign is used twice: "%%%%" becomes "%%", not "%". For the path above, "100%% sure/%%u"
      // becomes "100% sure/%u".
      for (size_t at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1))
        argument.erase(at, 1);
    }
    EXPECT_EQ(parsed, (std::vector<std::string>{program, "--autostart"})) << value;
    // The arguments were copied into parsed, so GLib's array and string can be released here.
    g_strfreev(argv);
    g_free(value);
    g_key_file_free(file);
#endif
  }
}

TEST(XdgAutostartExec, ArgumentsAreQuotedOnlyWhenNeeded) {
  struct Case {
    std::string argument;
    // With true, the argument is put in quotes even if it has no character that calls for them,
    // the form the entry uses for the program path.
    bool always;
    std::string quoted;
  };
  // Two things are independent here. Percent signs are doubled with or without quotes, so "50%"
  // becomes 50%% and stays bare. Inside quotes only the double quote, the backtick, the dollar and
  // the backslash get a backslash; the apostrophe in "it's" forces quotes but is not escaped. An
  // empty argument needs quotes, or it would vanish from the command line.
  const std::vector<Case> cases = {
      {"--autostart", false, "--autostart"},
      {"--autostart", true, "\"--autostart\""},
      {"50%", false, "50%%"},
      {"", false, "\"\""},
      {"a b", false, "\"a b\""},
      {"say \"hi\"", false, "\"say \\\"hi\\\"\""},
      {"$x`y`\\z", false, "\"\\$x\\`y\\`\\\\z\""},
      {"it's", false, "\"it's\""},
      {"%u", true, "\"%%u\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument, c.always), c.quoted) << c.argument;
  // The file's string escapes come on top: a backslash of the quoting is written twice.
  EXPECT_EQ(exec_value("/a b/c\"d", {"--autostart", "x y"}), "\"/a b/c\\\\\"d\" --autostart \"x y\"");
}

// Linux adds " (deleted)" to the target of /proc/self/exe once the running file has been unlinked,
// as happens when an update replaces it. An entry that kept this ending would name a program that
// does not exist.
TEST(XdgAutostartExec, ProgramReplacedWhileRunningIsNamedByItsPath) {
  const auto only = [](std::vector<std::string> existing) {
    return [existing](const fs::path& path) {
      return std::find(existing.begin(), existing.end(), path.string()) != existing.end();
    };
  };
  struct Case {
    std::string link;
    std::vector<std::string> existing;
    std::string program;
  };
  // The ending is cut only if the link's text names no existing file and the shortened path does.
  // With nothing existing, the text comes back unchanged, since there is no better path to offer.
  const std::vector<Case> cases = {
      {"/usr/bin/obrin", {"/usr/bin/obrin"}, "/usr/bin/obrin"},
      {"/usr/bin/obrin (deleted)", {"/usr/bin/obrin"}, "/usr/bin/obrin"},
      {"/usr/bin/obrin (deleted)", {}, "/usr/bin/obrin (deleted)"},
      {"/opt/x (deleted)", {"/opt/x (deleted)", "/opt/x"}, "/opt/x (deleted)"},  // a file really named so
  };
  for (const auto& c : cases) EXPECT_EQ(live_program_path(c.link, only(c.existing)), c.program) << c.link;
}

// Failures that hold also for root: something other than a folder or a file in the way.
TEST(XdgAutostartFailures, ThingsInTheWayFailWithTheirKind) {
  {
    SCOPED_TRACE("a file where the user's folder should be");
    const auto places = fresh_places("blocked");
    write_file(places.user_dir, "not a folder");
    const auto entry = entry_at(places);
    const auto enabled = entry->enable();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().kind, AutostartFailureKind::other);
    // A file in place of the folder means that no user entry can exist there, so the query answers
    // "off" rather than failing.
    EXPECT_EQ(entry->is_enabled().value_or(true), false);
    EXPECT_TRUE(entry->disable().has_value());  // nothing to remove
    EXPECT_EQ(read_file(places.user_dir), "not a folder");
  }
  {
    SCOPED_TRACE("a folder where the user's file should be");
    const auto places = fresh_places("folder");
    // The inner folder makes the obstacle non-empty, so a plain remove, which does delete empty
    // folders, cannot clear it away.
    fs::create_directories(places.user_dir / "OBRIN.desktop/inside");
    const auto entry = entry_at(places);
    const auto enabled = entry->enable();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().kind, AutostartFailureKind::other);
    EXPECT_EQ(entry->is_enabled().value_or(true), false);
    // Here, unlike in the blocked case above, something does stand at the file's place, so disable
    // has to report that it could not remove it and must leave the contents alone.
    EXPECT_FALSE(entry->disable().has_value());
    EXPECT_TRUE(fs::exists(places.user_dir / "OBRIN.desktop/inside"));
    EXPECT_EQ(names_in(places.user_dir), std::vector<std::string>{"OBRIN.desktop"});  // no temporary file left
  }
}

TEST(XdgAutostartFailures, UsersFolderThatIsASystemFolderIsNeverWritten) {
  const auto places = fresh_places("same");
  write_file(places.system_dirs[0] / "OBRIN.desktop", ENABLED_TEXT);
  // The user's configuration home points at the system's folder, through a link.
  fs::create_directories(places.user_dir.parent_path());
  // The user's path now leads to the same folder as the first system path, so writing or removing
  // "the user's file" would really change the system's. Both actions must notice this although the
  // two paths differ as text.
  fs::create_directory_symlink(places.system_dirs[0], places.user_dir);
  const auto entry = entry_at(places);
  // The braces run enable first and then disable, both before the loop body starts, so the file
  // checks after the loop cover the effect of both.
  for (const auto& result : {entry->enable(), entry->disable()}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AutostartFailureKind::access_denied);
  }
  EXPECT_EQ(read_file(places.system_dirs[0] / "OBRIN.desktop"), ENABLED_TEXT);
  EXPECT_EQ(names_in(places.system_dirs[0]), std::vector<std::string>{"OBRIN.desktop"});
}

// Permission bits stop only other users than root.
TEST(XdgAutostartFailures, RefusedRightsGiveAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "runs as root, whom permission bits do not stop; run as a user to check";
  {
    SCOPED_TRACE("a folder that cannot be written");
    const auto places = fresh_places("readonly");
    fs::create_directories(places.user_dir);
    write_file(places.user_dir / "OBRIN.desktop", ENABLED_TEXT);
    // Read and search rights remain, so the entry can still be found and read, but nothing in the
    // folder can be created, renamed or removed.
    fs::permissions(places.user_dir, fs::perms::owner_read | fs::perms::owner_exec);
    const auto entry = entry_at(places);
    for (const auto& result : {entry->enable(), entry->disable()}) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, AutostartFailureKind::access_denied);
    }
    // The refused disable must leave the entry in force, so the answer is still "on".
    EXPECT_EQ(entry->is_enabled().value_or(false), true);
    fs::permissions(places.user_dir, fs::perms::owner_all);
  }
  {
    SCOPED_TRACE("a folder that cannot be looked into");
    const auto places = fresh_places("closed");
    write_file(places.user_dir / "OBRIN.desktop", ENABLED_TEXT);
    fs::permissions(places.user_dir, fs::perms::none);
    const auto enabled = entry_at(places)->is_enabled();
    // The rights come back before the first ASSERT, because a failing one returns at once and
    // would leave the folder closed.
    fs::permissions(places.user_dir, fs::perms::owner_all);
    // Without search rights on the folder it cannot even be known whether the entry exists, so the
    // query fails instead of answering "off".
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().kind, AutostartFailureKind::access_denied);
  }
  {
    SCOPED_TRACE("a file that cannot be read counts as off and is replaced on enable");
    const auto places = fresh_places("unreadable");
    write_file(places.user_dir / "OBRIN.desktop", ENABLED_TEXT);
    // Only the file is closed. Replacing it needs write access to its folder, not to the file,
    // which is why enable can still succeed below.
    fs::permissions(places.user_dir / "OBRIN.desktop", fs::perms::none);
    const auto entry = entry_at(places);
    EXPECT_EQ(entry->is_enabled().value_or(true), false);
    ASSERT_TRUE(entry->enable().has_value());
    EXPECT_EQ(entry->is_enabled().value_or(false), true);
  }
}

// The folders come from the environment at every call.
class EnvironmentVariable {
 public:
  // Without a value the variable is removed for the object's lifetime. The old value is copied
  // before the change, since setenv may invalidate the pointer that getenv returned.
  EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char* name_;
  // Empty when the variable was not set at all, which the destructor restores by unsetting it. A
  // variable set to an empty text is kept apart from that.
  std::optional<std::string> old_;
};

TEST(XdgAutostartPlaces, FoldersFollowTheEnvironment) {
  struct Case {
    std::optional<std::string> config_dirs;
    std::vector<fs::path> system_dirs;
  };
  // Unset and empty both fall back to /etc/xdg. Otherwise the list keeps its order, and items that
  // are empty or not absolute are dropped: of "relative:/a::also/relative" only /a is left.
  const std::vector<Case> cases = {
      {std::nullopt, {"/etc/xdg/autostart"}},
      {"", {"/etc/xdg/autostart"}},
      {"/a:/b/c", {"/a/autostart", "/b/c/autostart"}},
      {"relative:/a::also/relative", {"/a/autostart"}},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case starts from the original environment.
    EnvironmentVariable dirs("XDG_CONFIG_DIRS", c.config_dirs);
    const auto places = xdg_autostart_places();
    ASSERT_TRUE(places.has_value());
    EXPECT_EQ(places->user_dir, test::isolated_home() / ".config/autostart");
    EXPECT_EQ(places->system_dirs, c.system_dirs) << c.config_dirs.value_or("(unset)");
  }
}

TEST(XdgAutostartPlaces, EntryForTheRunningProgram) {
  // Pointing the system folders into the isolated home keeps entries installed on the machine from
  // deciding the result. Nothing is there yet, so the first disable below removes the user's file.
  const fs::path system = test::isolated_home() / "system-config";
  EnvironmentVariable dirs("XDG_CONFIG_DIRS", system.string());
  const auto entry = make_xdg_autostart_entry("OBRIN", "chat.obrin.client", {"--autostart"});
  const fs::path user_file = test::isolated_home() / ".config/autostart/OBRIN.desktop";

  ASSERT_TRUE(entry->enable().has_value());
  EXPECT_EQ(unquote_exec(exec_of(user_file)),
            (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--autostart"}));
  EXPECT_EQ(entry->is_enabled().value_or(false), true);
  ASSERT_TRUE(entry->disable().has_value());
  EXPECT_FALSE(fs::exists(user_file));

  // The system file appears after the entry was made and must still be noticed. It also changes
  // what disable does: now a hiding user file is written instead of the file being removed.
  write_file(system / "autostart/OBRIN.desktop", ENABLED_TEXT);
  EXPECT_EQ(entry->is_enabled().value_or(false), true);
  ASSERT_TRUE(entry->disable().has_value());
  EXPECT_EQ(entry->is_enabled().value_or(true), false);
  EXPECT_TRUE(fs::exists(user_file));
  EXPECT_EQ(read_file(system / "autostart/OBRIN.desktop"), ENABLED_TEXT);
  // The path is the real default one in the shared isolated home, not a fresh folder, so the
  // hiding file must not stay behind for other tests.
  fs::remove(user_file);
}

}  // namespace
}  // namespace obrin::linux_desktop
