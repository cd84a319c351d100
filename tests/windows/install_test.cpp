// Installing an update on Windows, with installers signed by the real minisign tool
// (make-install-fixtures): a Windows program is started with the NSIS command line through the
// shell's "open" action, and the program ends; an MSI package or a ZIP archive is recognised and
// written where the installer belongs; a failure leaves no folder behind and does not end the
// program.
#include "update/install.h"

#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/installer.h"
#include "platform/windows/open_action.h"
#include "platform/windows/wide_text.h"
#include "support/fake_shell.h"
#include "support/isolated_home.h"
#include "support/wait_until.h"
#include "unit/update/tools.h"
#include "update/installer_command.h"
#include "update/updater.h"

namespace obrin::update {
namespace {

namespace fs = std::filesystem;
using test_support::wait_until;

const fs::path FIXTURES = OBRIN_INSTALL_FIXTURES;

// A fixture file with its signature, as a pending update for version 0.2.0.
PendingUpdate signed_update(const std::string& file, bool tamper = false) {
  PendingUpdate update;
  update.release.version = "0.2.0";
  update.release.signature = obrin::test::base64(obrin::test::read_file(FIXTURES / (file + ".minisig")));
  update.release.install.pubkey = obrin::test::base64(obrin::test::read_file(FIXTURES / "key.pub"));
  update.release.install.product_name = "OBRIN";
  update.release.install.process_args = {"--autostart", "a b", "--server=https://x/"};
  std::string bytes = obrin::test::read_file(FIXTURES / file);
  if (tamper) bytes.back() ^= 1;
  update.installer.append(bytes.data(), bytes.size());
  return update;
}

// The program with a fake shell, and a temporary folder of its own (TMP) to find the update
// folders in.
struct InstallRig {
  std::shared_ptr<test_support::FakeShell> shell = std::make_shared<test_support::FakeShell>();
  AppHandle app{shell, AppIdentity{"OBRIN", "0.1.3", "chat.obrin.client"}};
  fs::path temp = obrin::test::fresh_folder("tmp");
  InstallRig() { SetEnvironmentVariableW(L"TMP", temp.c_str()); }
  ~InstallRig() { SetEnvironmentVariableW(L"TMP", nullptr); }

  // Runs install_update on the fake's event loop, as the host command does; answers its failure
  // text, or none once the program is ending.
  std::optional<std::string> install(const PendingUpdate& update) {
    struct Outcome {
      std::mutex lock;
      std::optional<std::string> failure;
    };
    auto outcome = std::make_shared<Outcome>();
    app.run_on_event_loop_and_wait([&] {
      install_update(app, *shell, update, [outcome](const std::string& error) {
        std::lock_guard hold(outcome->lock);
        outcome->failure = error;
      });
    });
    const auto known = [&] {
      std::lock_guard hold(outcome->lock);
      return outcome->failure.has_value() || !shell->read(shell->exit_codes).empty();
    };
    EXPECT_TRUE(wait_until(known, std::chrono::seconds(60)));
    std::lock_guard hold(outcome->lock);
    return outcome->failure;
  }

  std::vector<fs::path> update_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp)) found.push_back(entry.path());
    return found;
  }
};

std::string name_of(const fs::path& path) { return windows::narrow(path.filename().wstring()); }

TEST(InstallUpdate, StartsTheInstallerWithTheNsisCommandLineTidiesUpAndEnds) {
  struct Case {
    std::string fixture;
    std::string started;  // the installer file's name in the update folder
  };
  const Case cases[] = {
      {"recorder.exe", "OBRIN-0.2.0-installer.exe"},
      {"with-exe.zip", "setup.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    InstallRig rig;
    const auto failure = rig.install(signed_update(c.fixture));
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(rig.shell->read(rig.shell->cleanups), 1);
    EXPECT_EQ(rig.shell->read(rig.shell->exit_codes), std::vector<int>{0});

    const auto folders = rig.update_folders();
    ASSERT_EQ(folders.size(), 1u) << "the folder stays after a start";
    EXPECT_TRUE(name_of(folders[0]).starts_with("OBRIN-0.2.0-updater-")) << name_of(folders[0]);
    const fs::path installer = folders[0] / c.started;
    const fs::path record = installer.native() + L".args";
    ASSERT_TRUE(wait_until([&] { return fs::exists(record); }, std::chrono::seconds(60))) << "the installer ran";

    // The shell puts the program's path first; the arguments follow as the command line gave them.
    const std::string line = obrin::test::read_file(record);
    const std::string arguments = "/P /UPDATE /R /ARGS --autostart \"a b\" \"--server=https://x/\"";
    EXPECT_TRUE(line.ends_with(" " + arguments)) << line;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(windows::widen(line).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, 8) << line;
    EXPECT_TRUE(fs::equivalent(fs::path(argv[0]), installer)) << line;
    const std::vector<std::string> expected = {
        "/P", "/UPDATE", "/R", "/ARGS", "--autostart", "a b", "--server=https://x/"};
    for (int i = 1; i < count; ++i) EXPECT_EQ(windows::narrow(argv[i]), expected[static_cast<std::size_t>(i - 1)]);
    LocalFree(argv);
  }
}

TEST(PrepareInstaller, MsiPackagesAndArchivesAreRecognisedAndWrittenInAPrivateFolder) {
  struct Case {
    std::string fixture;
    std::string written;  // the installer file's name in the update folder
    std::string content;  // the fixture whose bytes it holds
  };
  const Case cases[] = {
      {"recorder.exe", "OBRIN-0.2.0-installer.exe", "recorder.exe"},
      {"package.msi", "OBRIN-0.2.0-installer.msi", "package.msi"},
      {"with-msi.zip", "obrin.msi", "package.msi"},
      {"with-exe.zip", "setup.exe", "recorder.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    InstallRig rig;
    auto prepared = prepare_installer(signed_update(c.fixture));
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->package, prepared->folder / c.written);
    EXPECT_EQ(prepared->folder.parent_path(), rig.temp);
    EXPECT_TRUE(name_of(prepared->folder).starts_with("OBRIN-0.2.0-updater-"));
    EXPECT_EQ(obrin::test::read_file(prepared->package), obrin::test::read_file(FIXTURES / c.content));
    fs::remove_all(prepared->folder);
  }
}

TEST(PrivateFolder, OnlyTheUserAndTheSystemMayEnter) {
  InstallRig rig;
  auto folder = installer::make_private_temp_folder("OBRIN-0.2.0-updater-");
  ASSERT_TRUE(folder) << folder.error();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(folder->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  // Full access for exactly these two, nobody else.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
  CloseHandle(token);
  std::vector<unsigned char> system(SECURITY_MAX_SID_SIZE);
  size = static_cast<DWORD>(system.size());
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &size));
  const PSID allowed[] = {reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, system.data()};
  ASSERT_EQ(dacl->AceCount, 2);
  bool seen[2] = {false, false};
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(entry->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    for (int k = 0; k < 2; ++k) seen[k] = seen[k] || EqualSid(&entry->SidStart, allowed[k]);
  }
  EXPECT_TRUE(seen[0]) << "the user";
  EXPECT_TRUE(seen[1]) << "the system";
  LocalFree(descriptor);
  fs::remove_all(*folder);
}

TEST(PrepareInstaller, AnMsiPackageIsStartedThroughTheSystemsMsiexec) {
  // The command for the package, as install_update builds it (not run: msiexec would install).
  InstallSettings settings;
  settings.process_args = {"--autostart"};
  wchar_t root[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"SYSTEMROOT", root, MAX_PATH), 0u);
  const auto command =
      installer_command(InstallerKind::msi, "C:\\t\\OBRIN-0.2.0-installer.msi", settings, windows::narrow(root));
  EXPECT_EQ(command.program, fs::path(root) / "System32" / "msiexec.exe");
  EXPECT_TRUE(fs::exists(command.program)) << "the system's msiexec";
}

// SYSTEMROOT set to another folder for the scope's length (the C runtime's copy too, which
// getenv reads).
class SystemRoot {
 public:
  explicit SystemRoot(const std::string& value) {
    const char* now = std::getenv("SYSTEMROOT");
    if (now) saved_ = now;
    _putenv_s("SYSTEMROOT", value.c_str());
  }
  ~SystemRoot() { _putenv_s("SYSTEMROOT", saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(InstallUpdate, FailuresLeaveNoFolderAndDoNotEnd) {
  struct Case {
    std::string fixture;
    bool tamper;
    std::string systemroot;  // "" = the system's
    std::string error;
  };
  const std::string missing = windows::narrow((obrin::test::isolated_home() / "no-windows").wstring());
  const Case cases[] = {
      {"recorder.exe", true, "", "The signature verification failed"},
      {"package.deb", false, "", "invalid updater binary format"},
      {"with-deb.zip", false, "", "binary for the current target not found in the archive"},
      // Written, but msiexec is not where SYSTEMROOT says: the shell's start fails with the
      // system's text for a missing file.
      {"package.msi", false, missing, windows::shell_execute_error_text(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    InstallRig rig;
    std::optional<SystemRoot> root;
    if (!c.systemroot.empty()) root.emplace(c.systemroot);
    const auto failure = rig.install(signed_update(c.fixture, c.tamper));
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, c.error);
    EXPECT_TRUE(rig.update_folders().empty()) << "the update folder is removed";
    EXPECT_EQ(rig.shell->read(rig.shell->cleanups), 0);
    EXPECT_TRUE(rig.shell->read(rig.shell->exit_codes).empty());
  }
}

}  // namespace
}  // namespace obrin::update
