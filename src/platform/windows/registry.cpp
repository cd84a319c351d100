// The registry of the running system through the Win32 registry functions.
#include "platform/windows/registry.h"

#include <windows.h>

namespace obrin::windows {
namespace {

class SystemKey final : public RegistryKey {
 public:
  explicit SystemKey(HKEY key) : key_(key) {}
  ~SystemKey() override { RegCloseKey(key_); }
  SystemKey(const SystemKey&) = delete;
  SystemKey& operator=(const SystemKey&) = delete;

  long read(const std::wstring& name, RegistryValue& value) const override {
    DWORD type = 0, size = 0;
    LONG code = RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between the two calls; ask again until it fits.
    for (int attempt = 0; attempt < 4 && code == ERROR_SUCCESS; ++attempt) {
      value.bytes.resize(size);
      code = RegQueryValueExW(key_, name.c_str(), nullptr, &type, value.bytes.data(), &size);
      if (code == ERROR_MORE_DATA) {
        code = ERROR_SUCCESS;
        continue;
      }
      if (code == ERROR_SUCCESS) {
        value.bytes.resize(size);
        value.type = type == REG_SZ       ? RegistryValueType::string
                     : type == REG_BINARY ? RegistryValueType::binary
                                          : RegistryValueType::other;
        return REGISTRY_OK;
      }
    }
    return code == ERROR_SUCCESS ? static_cast<long>(ERROR_MORE_DATA) : code;
  }

  long write_string(const std::wstring& name, const std::wstring& text) override {
    // The registry counts bytes, not characters, and the terminating zero is part of a stored
    // string: "abc" gives (3 + 1) * 2 = 8.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
  }

  long write_binary(const std::wstring& name, const std::vector<std::uint8_t>& bytes) override {
    return RegSetValueExW(key_, name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  long remove(const std::wstring& name) override { return RegDeleteValueW(key_, name.c_str()); }

 private:
  HKEY key_;
};

class SystemRegistry final : public Registry {
 public:
  long open(Hive hive, const std::wstring& path, KeyAccess access, bool create,
            std::unique_ptr<RegistryKey>& key) override {
    const HKEY root = hive == Hive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const REGSAM rights = access == KeyAccess::read    ? KEY_READ
                          : access == KeyAccess::write ? KEY_WRITE
                                                       : KEY_READ | KEY_WRITE;
    HKEY opened = nullptr;
    // With create, a key that already exists is simply opened and its values stay as they are.
    const LONG code = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, rights, nullptr, &opened, nullptr)
                             : RegOpenKeyExW(root, path.c_str(), 0, rights, &opened);
    if (code != ERROR_SUCCESS) return code;
    // From here the SystemKey owns the handle and closes it when destroyed. On a failed open the
    // caller's key is left untouched.
    key = std::make_unique<SystemKey>(opened);
    return REGISTRY_OK;
  }
};

}  // namespace

std::shared_ptr<Registry> make_system_registry() { return std::make_shared<SystemRegistry>(); }

}  // namespace obrin::windows
