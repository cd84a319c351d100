// Installing on Linux: recognising the installer, unpacking ZIP archives that try to escape
// their folder, the root helper's command line, and installations through a recording privilege
// command that succeeds or fails the ways the real one does.
#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/installer.h"
#include "platform/linux/installer.h"
#include "support/fake_shell.h"
#include "support/process_guard.h"
#include "support/wait_until.h"
#include "tools.h"
#include "update/installer_command.h"
#include "update/updater.h"
#include "update/zip_unpack.h"

namespace obrin::update {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The span is a view into the string and owns nothing, so the string must outlive it. Callers pass
// named strings, not temporaries.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using test_support::wait_until;

// A ZIP is accepted by its first signature or, after the PK00 marker, only by a local file header.
// A Debian package needs "debian-binary" as the complete name of its first member, ended by a
// space or a slash. Cut-off signatures count as unknown, so short and empty input must not be read
// past its end.
TEST(RecogniseInstaller, ByTheFirstBytes) {
  // The s suffix keeps the full length of a literal; as a plain C string "MZ\x90\x00" would lose
  // its last byte.
  const std::pair<std::string, InstallerFormat> cases[] = {
      {"PK\x03\x04rest"s, InstallerFormat::zip},
      {"PK\x05\x06"s, InstallerFormat::zip},
      {"PK\x07\x08"s, InstallerFormat::zip},
      {"PK00PK\x03\x04"s, InstallerFormat::zip},
      {"PK\x01\x02"s, InstallerFormat::unknown},
      {"PK00PK\x05\x06"s, InstallerFormat::unknown},
      {"!<arch>\ndebian-binary   1700000000"s, InstallerFormat::deb},
      {"!<arch>\ndebian-binary/  1700000000"s, InstallerFormat::deb},
      {"!<arch>\ncontrol.tar.gz  1700000000"s, InstallerFormat::unknown},
      {"!<arch>\ndebian-binaryX  1700000000"s, InstallerFormat::unknown},
      {"!<arch>\ndebian-bin"s, InstallerFormat::unknown},
      {"MZ\x90\x00"s, InstallerFormat::windows_program},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, InstallerFormat::compound_document},
      {"\xD0\xCF\x11\xE0"s, InstallerFormat::unknown},
      {"#!/bin/sh\n"s, InstallerFormat::unknown},
      {""s, InstallerFormat::unknown},
      {"P"s, InstallerFormat::unknown},
  };
  for (const auto& [bytes, format] : cases) EXPECT_EQ(recognise_installer(bytes_of(bytes)), format) << bytes;
}

// A name ending in a slash makes a folder. For a symbolic link the content is the path it points
// to.
struct Entry {
  std::string name;
  std::string content;
  bool symbolic_link = false;
};

// A ZIP archive made with libzip.
std::string make_zip(const std::vector<Entry>& entries) {
  // The archive is built in a file and then read back as a string, because the unpacker takes its
  // input from memory.
  const auto file = obrin::test::fresh_folder("zip") / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    // libzip does not copy this buffer (the last argument is 0) and reads it only in zip_close, so
    // the entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = entry.name.back() == '/'
                                  ? zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8)
                                  : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed for " + entry.name);
    // A successful zip_file_add takes over the source, but zip_dir_add does not use one, so for
    // folders it has to be freed here.
    if (entry.name.back() == '/') zip_source_free(source);
    // The upper 16 bits of the external attributes hold the Unix file mode: S_IFLNK | 0777 is
    // 0xA1FF, stored as 0xA1FF0000. Naming Unix as the system is what gives these bits that
    // meaning.
    if (entry.symbolic_link)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  // The archive is written to disk only by this call, so the file must not be read before it
  // succeeds.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return obrin::test::read_file(file);
}

// Folders are listed as well as files, relative to the start. The order of directory iteration is
// unspecified, hence the sort before names are compared.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A harmless ok.deb comes first in each archive: an unpacker that checked entries one at a time
// while writing would already have created it when the bad one is found. So the names and types of
// all entries must be checked before the first write.
TEST(UnpackZip, EntriesThatWouldEscapeAreRefusedBeforeAnythingIsWritten) {
  const std::pair<std::vector<Entry>, std::string> cases[] = {
      {{{"ok.deb", "a"}, {"../x.deb", "b"}},
       "the archive entry \"../x.deb\" would be written outside the update folder"},
      {{{"ok.deb", "a"}, {"sub/../../x.deb", "b"}},
       "the archive entry \"sub/../../x.deb\" would be written outside the update folder"},
      {{{"ok.deb", "a"}, {"/abs.deb", "b"}}, "the archive entry \"/abs.deb\" has an absolute name"},
      {{{"ok.deb", "a"}, {"link.deb", "/etc/passwd", true}}, "the archive entry \"link.deb\" is a symbolic link"},
      {{{"ok.deb", "a"}, {"..", "b"}}, "the archive entry \"..\" would be written outside the update folder"},
  };
  for (const auto& [entries, error] : cases) {
    SCOPED_TRACE(error);
    const auto parent = obrin::test::fresh_folder("unpack");
    // The target lies one level below the folder that is listed, so a file written through "../"
    // would land in the parent and show up there. "sub/../../x.deb" ends up at the same place:
    // down one level, then up two.
    const auto folder = parent / "inside";
    fs::create_directory(folder);
    const std::string archive = make_zip(entries);
    auto done = unpack_zip(bytes_of(archive), folder);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), error);
    EXPECT_EQ(listing(parent), std::vector<std::string>{"inside"}) << "nothing written, inside or out";
  }
}

// "./obrin.deb" must land as plain "obrin.deb". The extension is given without its dot, and
// finding no match yields nullopt and not an error.
TEST(UnpackZip, UnpacksFoldersAndFilesAndFindsTheFirstPackage) {
  const auto folder = obrin::test::fresh_folder("unpack-ok");
  const std::string archive =
      make_zip({{"docs/", ""}, {"docs/readme.txt", "read me"}, {"./obrin.deb", "package"}, {"notes.txt", "n"}});
  ASSERT_TRUE(unpack_zip(bytes_of(archive), folder));
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"docs", "docs/readme.txt", "notes.txt", "obrin.deb"}));
  EXPECT_EQ(obrin::test::read_file(folder / "obrin.deb"), "package");
  EXPECT_EQ(first_with_extension(folder, "deb"), folder / "obrin.deb");
  EXPECT_EQ(first_with_extension(folder, "exe"), std::nullopt);
}

// Two calls with the same prefix must give different folders, so the prefix is completed with
// something unique. Removing the folders is left to the caller.
TEST(PrivateFolder, IsNewAndOnlyForThisUser) {
  auto a = installer::make_private_temp_folder("OBRIN-0.2.0-updater-");
  auto b = installer::make_private_temp_folder("OBRIN-0.2.0-updater-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(a->filename().string().starts_with("OBRIN-0.2.0-updater-"));
  struct stat info {};
  ASSERT_EQ(::stat(a->c_str(), &info), 0);
  // The mask strips the file type bits; what remains must give the owner full access and everybody
  // else none.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(*a);
  fs::remove_all(*b);
}

// A relative TMPDIR names a folder under the working folder; the package path handed to the root
// helper, which runs elsewhere, must still name it.
TEST(PrivateFolder, IsAbsoluteUnderARelativeTmpdir) {
  const fs::path work = obrin::test::fresh_folder("relative-tmpdir");
  fs::create_directory(work / "rel");
  // The working folder and TMPDIR belong to the whole process. Both are put back before the first
  // ASSERT, which would leave the function and let the following tests run with the changed
  // values.
  const fs::path before = fs::current_path();
  fs::current_path(work);
  setenv("TMPDIR", "rel", 1);
  auto made = installer::make_private_temp_folder("OBRIN-0.2.0-updater-");
  unsetenv("TMPDIR");
  fs::current_path(before);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(made->is_absolute()) << *made;
  // The working folder may be reported with symbolic links resolved, so the expected path is made
  // canonical as well.
  EXPECT_EQ(made->parent_path(), fs::canonical(work) / "rel");
}

// The Debian package is installed by the root helper; every value reaches it as an argument of
// its own, never through a shell.
TEST(HelperCommand, EveryValueIsAnArgumentOfItsOwn) {
  InstallSettings settings;
  settings.install_helper = "/usr/libexec/obrin/obrin-install-update";
  // The space in the file name and the $(id) in the signature would be split or expanded by a
  // shell; here both must come out untouched. The order is helper, package, version, signature,
  // and the recording script below relies on the package being second.
  const auto arguments =
      package_install_arguments("/tmp/OBRIN-0.2.0-updater-x/a b.deb", "0.2.0", "c2ln $(id)", settings);
  ASSERT_TRUE(arguments) << arguments.error();
  EXPECT_EQ(*arguments, (std::vector<std::string>{"/usr/libexec/obrin/obrin-install-update",
                                                  "/tmp/OBRIN-0.2.0-updater-x/a b.deb", "0.2.0", "c2ln $(id)"}));
  settings.install_helper = "obrin-install-update";  // a name looked up on PATH could be anyone's
  EXPECT_FALSE(package_install_arguments("/tmp/a.deb", "0.2.0", "sig", settings));
}

// Recording stand-ins for the privilege command (it records what it was asked to run and a copy
// of the package, then ends with the given status) and for the program started again.
struct Recorders {
  fs::path folder = obrin::test::fresh_folder("recorders");
  fs::path privilege = folder / "privilege";
  fs::path program = folder / "program";
  Recorders(int privilege_status = 0) {
    // The script receives the helper as $1 and the package as $2. It writes the arguments to a
    // .tmp file and renames that only after the package copy and the parent's process id are
    // written, so once privilege.args exists all three are complete. The copy is needed because
    // the original goes away with the update folder.
    obrin::test::write_file(privilege,
                            "#!/bin/sh\n"
                            "printf '%s\\n' \"$@\" > \"" +
                                (folder / "privilege.args").string() +
                                ".tmp\"\n"
                                "cp \"$2\" \"" +
                                (folder / "package").string() +
                                "\"\n"
                                "echo $PPID > \"" +
                                (folder / "parent").string() +
                                "\"\n"
                                "mv \"" +
                                (folder / "privilege.args").string() + ".tmp\" \"" +
                                (folder / "privilege.args").string() +
                                "\"\n"
                                "exit " +
                                std::to_string(privilege_status) + "\n");
    // Arguments are printed one to a line, so "a b" on a single line proves it was passed as one
    // argument. The rename again keeps a waiting test from reading a half-written file.
    obrin::test::write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (folder / "program.args").string() +
                                         ".tmp\"\nmv \"" + (folder / "program.args").string() + ".tmp\" \"" +
                                         (folder / "program.args").string() + "\"\n");
    // The scripts are executed directly, which needs the execute permission.
    fs::permissions(privilege, fs::perms::owner_all);
    fs::permissions(program, fs::perms::owner_all);
  }
  std::string read(const std::string& name) const { return obrin::test::read_file(folder / name); }
  bool has(const std::string& name) const { return fs::exists(folder / name); }
};

TEST(StartAfterExit, StartsTheProgramOnceTheOldOneHasEnded) {
  Recorders rec;
  // A process standing in for the running program.
  pid_t old = fork();
  // The child only sleeps until it is killed. If pause returned, _exit would end the child without
  // running the rest of the test a second time or the exit handlers it inherited.
  if (old == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(old, 0);
  ASSERT_TRUE(installer::start_after_exit(old, rec.program, {"--autostart", "a b"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what a wrong start would need
  EXPECT_FALSE(rec.has("program.args")) << "not while the old program runs";
  kill(old, SIGKILL);
  // A killed child keeps its process id as a zombie until its parent collects it, so the wait is
  // part of making the old program really gone.
  waitpid(old, nullptr, 0);
  ASSERT_TRUE(wait_until([&] { return rec.has("program.args"); }));
  EXPECT_EQ(rec.read("program.args"), "--autostart\na b\n");
}

// install_update from start to end: a signed package, the recording privilege command, the
// shell as a fake with its own event loop.
struct Signed {
  obrin::test::MinisignKey key = obrin::test::make_minisign_key("install");
  PendingUpdate update;
  std::string bytes;
  // The content is written to a file, signed there and also put into the pending update, so
  // signature, version and bytes agree with each other. A test that wants a mismatch has to
  // replace the installer afterwards.
  Signed(std::string content, std::string version = "0.2.0") : bytes(std::move(content)) {
    const auto file = obrin::test::fresh_folder("signed") / "installer";
    obrin::test::write_file(file, bytes);
    update.release.version = version;
    update.release.signature = obrin::test::base64(obrin::test::minisign_sign(key, file, "version:" + version));
    // The public half of the freshly made key goes into the release settings, so the signature can
    // be checked without a fixed key.
    update.release.install.pubkey = key.pubkey_setting();
    update.release.install.product_name = "OBRIN";
    update.release.install.process_args = {"--autostart"};
    update.installer.append(bytes.data(), bytes.size());
  }
};

// The beginning is enough to be recognised as a Debian package. Nothing unpacks it in these tests;
// the recording command merely copies it.
const std::string DEB = "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\nrest";
// The recorder prints this path as its first argument and does not run it.
const fs::path HELPER = "/usr/libexec/obrin/obrin-install-update";

// Joins the fake shell, the recorders and a temporary folder of its own. Installing goes on after
// install() returns, so tests poll failed() or ended() for the outcome.
struct InstallRig {
  std::shared_ptr<test_support::FakeShell> shell = std::make_shared<test_support::FakeShell>();
  AppHandle app{shell, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"}};
  fs::path temp = obrin::test::fresh_folder("tmp");
  // Guards failure, which the callback sets while the test may be polling it from its own thread.
  std::mutex lock;
  std::optional<std::string> failure;
  fs::path privilege_command, restart_program;
  // TMPDIR points at an otherwise empty folder, so a test can tell from its being empty that the
  // update folder was removed. The variable is global to the process and is cleared by the
  // destructor, so two rigs must not exist at once.
  explicit InstallRig(const Recorders& rec) : privilege_command(rec.privilege), restart_program(rec.program) {
    setenv("TMPDIR", temp.c_str(), 1);
  }
  ~InstallRig() { unsetenv("TMPDIR"); }
  // Runs install_update on the fake's event loop, as the host command does, with the release's
  // install settings pointing at the recorders.
  void install(PendingUpdate& update) {
    // The settings are copied in at this point, so a test may replace privilege_command after
    // building the rig but must do it before calling install().
    update.release.install.privilege_command = privilege_command;
    update.release.install.install_helper = HELPER;
    update.release.install.restart_program = restart_program;
    app.run_on_event_loop_and_wait([&] {
      install_update(app, *shell, update, [this](const std::string& error) {
        std::lock_guard hold(lock);
        failure = error;
      });
    });
  }
  std::optional<std::string> failed() {
    std::lock_guard hold(lock);
    return failure;
  }
  // An exit code recorded by the fake shell means the program was asked to end; the test process
  // itself goes on.
  bool ended() { return !shell->read(shell->exit_codes).empty(); }
};

TEST(InstallUpdate, TheHelperInstallsTheVerifiedPackageThenTheProgramTidiesUpAndEnds) {
  // Taken before anything is started, so that at the end only processes begun by this test are
  // counted and stopped.
  const auto before = obrin::test::live_descendants();
  {
    Recorders rec;
    InstallRig rig(rec);
    Signed signed_update(DEB);
    rig.install(signed_update.update);
    ASSERT_TRUE(wait_until([&] { return rig.ended(); }));
    const auto args = rec.read("privilege.args");
    const std::string expected_file = "OBRIN-0.2.0-installer.deb";
    // The folder name ends in a part that is not known beforehand, so the text is checked in two
    // pieces: the prefix up to that part, then the package name, version and signature after it.
    const std::string prefix = HELPER.string() + "\n" + rig.temp.string() + "/OBRIN-0.2.0-updater-";
    EXPECT_TRUE(args.starts_with(prefix)) << args;
    EXPECT_NE(args.find("/" + expected_file + "\n0.2.0\n" + signed_update.update.release.signature + "\n"),
              std::string::npos)
        << args;
    EXPECT_EQ(rec.read("package"), DEB);
    // The recorded parent being this very process means that no shell or other process stands
    // between the program and the privilege command.
    EXPECT_EQ(std::stoi(rec.read("parent")), getpid()) << "the privilege command sees the program as its caller";
    EXPECT_EQ(rig.shell->read(rig.shell->cleanups), 1);
    EXPECT_EQ(rig.shell->read(rig.shell->exit_codes), std::vector<int>{0});
    EXPECT_TRUE(fs::is_empty(rig.temp)) << "the update folder is removed once the package is installed";
    EXPECT_FALSE(rig.failed());
  }
  // The new version's start waits for the program, here this test process, to end: the test
  // ends it instead.
  EXPECT_GE(obrin::test::end_descendants(before), 1u);
}

// Covers failures before the privilege command runs and those it reports through its exit status.
// Either way the error must reach the callback, the folder must be gone and the program must keep
// running.
TEST(InstallUpdate, FailuresLeaveNoFolderAndDoNotEnd) {
  struct Case {
    std::string name;
    std::string bytes;
    bool tamper;
    int privilege_status;
    std::string privilege;  // "" = the recorder
    std::string error;
    bool asked;  // the privilege command ran
  };
  // Apart from the tampered row the content is properly signed, so "hello" passes the signature
  // check and fails on its format. In the last rows the recorder exits with 126, 127 or 69, and
  // each status must lead to its own message.
  const Case cases[] = {
      {"tampered", DEB, true, 0, "", "The signature verification failed", false},
      {"windows program", "MZ\x90"s, false, 0, "", "invalid updater binary format", false},
      {"compound document", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, false, 0, "", "invalid updater binary format", false},
      {"text", "hello", false, 0, "", "invalid updater binary format", false},
      // The root helper checks the signature of the file it installs: a signed archive around the
      // package could not be checked there.
      {"archive", make_zip({{"obrin_0.2.0_amd64.deb", DEB}}), false, 0, "",
       "пакет обновления должен быть подписан сам, а не в архиве", false},
      {"privilege command by name", DEB, false, 0, "pkexec", "the privilege command \"pkexec\" is not an absolute path",
       false},
      {"no privilege command", DEB, false, 0, "/nonexistent/pkexec",
       "the privilege command /nonexistent/pkexec cannot be run: No such file or directory", false},
      {"password dialog dismissed", DEB, false, 126, "", "пароль администратора не введён, установка отменена", true},
      {"no authentication agent", DEB, false, 127, "",
       "система не разрешила установку: нет прав, нет окна для ввода пароля администратора или помощник установки не "
       "запустился",
       true},
      {"package manager failed", DEB, false, 69, "",
       "менеджер пакетов завершился с ошибкой (возможно, сейчас идёт другая установка)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorders rec(c.privilege_status);
    InstallRig rig(rec);
    if (!c.privilege.empty()) rig.privilege_command = c.privilege;
    Signed signed_update(c.bytes);
    // The signature was made over the original bytes. Flipping the lowest bit of the last byte
    // turns the final "t" of DEB into "u"; length and header stay as they were, so only the
    // signature can give the change away. The installer is replaced by a new object because append
    // would add to the old content.
    if (c.tamper) {
      signed_update.update.installer = http::Bytes();
      std::string changed = c.bytes;
      changed.back() ^= 1;
      signed_update.update.installer.append(changed.data(), changed.size());
    }
    rig.install(signed_update.update);
    ASSERT_TRUE(wait_until([&] { return rig.failed().has_value(); }));
    EXPECT_EQ(*rig.failed(), c.error);
    // This is looked at as soon as the failure has arrived, so the folder has to be removed before
    // the callback is called.
    EXPECT_TRUE(fs::is_empty(rig.temp)) << "the update folder is removed";
    // A refused signature, format or command path must stop the installation before any rights are
    // asked for. When the recorder itself fails it has still written its arguments, as it exits
    // with the status last.
    EXPECT_EQ(rec.has("privilege.args"), c.asked);
    EXPECT_EQ(rig.shell->read(rig.shell->cleanups), 0);
    EXPECT_FALSE(rig.ended());
  }
}

}  // namespace
}  // namespace obrin::update
