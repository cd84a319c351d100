// Installing an update on Windows: the installer goes into a new folder under the user's
// temporary folder that only the user (and the system) may enter, and is opened with the shell's
// "open" action; the installer replaces the program and starts it again itself.
#include "platform/installer.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/windows/open_action.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace obrin::installer {
namespace {

using windows::UniqueHandle;

std::string text_of(const std::filesystem::path& path) { return windows::narrow(path.wstring()); }

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// The running user's SID in its text form ("S-1-5-21-…").
std::optional<std::wstring> user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return std::nullopt;
  std::unique_ptr<void, LocalFreer> owned(text);
  return std::wstring(text);
}

// Full access for the user and the system only, not inherited from the parent: the folder may
// sit in a temporary folder that others can write (TMP set to C:\Temp), and the installer in it
// runs with administrator rights.
std::unique_ptr<void, LocalFreer> private_descriptor() {
  const auto sid = user_sid();
  if (!sid) return nullptr;
  const std::wstring text = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalFreer>(descriptor);
}

}  // namespace

std::string_view update_platform_name() { return "windows"; }

std::span<const std::string_view> installer_extensions() {
  static constexpr std::string_view EXTENSIONS[] = {"exe", "msi"};
  return EXTENSIONS;
}

Result<std::filesystem::path> make_private_temp_folder(const std::string& prefix) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH)
    return fail("could not find the temporary folder: " + windows::system_message(GetLastError()));
  const std::filesystem::path folder(std::wstring(base, length));

  auto descriptor = private_descriptor();
  if (!descriptor) return fail("could not describe a private folder: " + windows::system_message(GetLastError()));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};

  constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(LETTERS) - 2);
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += LETTERS[pick(random)];
    const auto candidate = folder / windows::widen(name);
    if (CreateDirectoryW(candidate.c_str(), &attributes)) return candidate;
    error = GetLastError();
  }
  return fail("could not create a temporary folder in " + text_of(folder) + ": " + windows::system_message(error));
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // CREATE_NEW fails on anything already there, a link included.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    (void)file.release();
    return fail("could not create " + text_of(path) + ": " + windows::system_message(GetLastError()));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    if (!WriteFile(file.get(), bytes.data() + written, piece, &done, nullptr))
      return fail("could not write " + text_of(path) + ": " + windows::system_message(GetLastError()));
    written += done;
  }
  return {};
}

bool installer_reads_folder_after_start() { return true; }

bool installer_may_come_in_archive() { return true; }

// The installer must replace the running program, so the program ends as soon as it has started;
// a failure of the installation itself is the installer's to show.
void start_installer(const InstallerStart& start, std::function<void(Result<void>)> finished) {
  if (start.program.empty()) return finished(fail("no installer to start"));
  finished(windows::shell_open(start.program, start.command_line));
}

}  // namespace obrin::installer
