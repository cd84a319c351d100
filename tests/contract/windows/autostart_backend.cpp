// On Windows the places are the real registry (Wine's, in the tests' own prefix) under a value
// name of the case's own, seen as a user without administrator rights: writing the machine's
// hive is refused to the entry, as it is to such a user. Entries from outside are written with
// the registry's own calls.
#include "contract/autostart_backend.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/autostart.h"
#include "platform/windows/wide_text.h"

namespace obrin::contract {
namespace {

namespace fs = std::filesystem;
using windows::APPROVAL_KEY;
using windows::RUN_KEY;

class UserRegistry final : public windows::Registry {
 public:
  long open(windows::Hive hive, const std::wstring& path, windows::KeyAccess access, bool create,
            std::unique_ptr<windows::RegistryKey>& key) override {
    if (hive == windows::Hive::local_machine && access != windows::KeyAccess::read)
      return windows::REGISTRY_ACCESS_DENIED;
    return system_->open(hive, path, access, create, key);
  }

 private:
  std::shared_ptr<windows::Registry> system_ = windows::make_system_registry();
};

HKEY hive_of(EntryScope scope) { return scope == EntryScope::user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class RegistryPlaces final : public AutostartPlaces {
 public:
  RegistryPlaces() : name_("OBRIN-contract-" + std::to_string(++count_)) { clean(); }
  ~RegistryPlaces() override { clean(); }

  std::shared_ptr<AutostartEntry> entry(const fs::path& program) override {
    return windows::make_registry_autostart_entry(std::make_shared<UserRegistry>(), name_, program, {"--autostart"});
  }

  void put(EntryScope scope, const fs::path& program) override {
    const std::wstring text = L"\"" + program.wstring() + L"\" --autostart";
    set(scope, RUN_KEY, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  }

  // As the start-up list of the task manager does: an approval value whose ending is not zero.
  void switch_off(EntryScope scope) override {
    const BYTE refusing[12] = {3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 1};
    set(scope, APPROVAL_KEY, REG_BINARY, refusing, sizeof refusing);
  }

  std::optional<std::vector<std::string>> user_command() override {
    wchar_t text[2048];
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, wide().c_str(), RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return std::nullopt;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(text, &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::narrow(split[i]));
    LocalFree(split);
    return arguments;
  }

 private:
  std::wstring wide() const { return windows::widen(name_); }

  void set(EntryScope scope, const wchar_t* path, DWORD type, const void* data, std::size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(hive_of(scope), path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExW(key, wide().c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
  }

  void clean() {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      for (const wchar_t* path : {RUN_KEY, APPROVAL_KEY}) RegDeleteKeyValueW(hive, path, wide().c_str());
  }

  static inline int count_ = 0;
  std::string name_;
};

}  // namespace

std::unique_ptr<AutostartPlaces> make_autostart_places() { return std::make_unique<RegistryPlaces>(); }

fs::path program_in(const std::string& folder) { return fs::path(L"C:\\") / windows::widen(folder) / L"obrin.exe"; }

}  // namespace obrin::contract
