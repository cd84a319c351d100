// The small part of the registry the autostart entry uses, behind an interface so that the
// cases a test machine can't produce (a refused machine-wide key, say) can be played by a fake.
// Results are Win32 error codes: 0 for success, ERROR_FILE_NOT_FOUND (2) for a missing key or
// value, ERROR_ACCESS_DENIED (5) for a refusal; anything else is another failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace obrin::windows {

enum class Hive { local_machine, current_user };

inline constexpr long REGISTRY_OK = 0;
inline constexpr long REGISTRY_NOT_FOUND = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr long REGISTRY_ACCESS_DENIED = 5;  // ERROR_ACCESS_DENIED

enum class RegistryValueType { string, binary, other };

struct RegistryValue {
  RegistryValueType type = RegistryValueType::other;
  std::vector<std::uint8_t> bytes;  // as stored (a string in UTF-16 with its terminating zero)
};

// An open key. Closed when the last holder lets go.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual long read(const std::wstring& name, RegistryValue& value) const = 0;
  virtual long write_string(const std::wstring& name, const std::wstring& text) = 0;
  virtual long write_binary(const std::wstring& name, const std::vector<std::uint8_t>& bytes) = 0;
  virtual long remove(const std::wstring& name) = 0;
};

enum class KeyAccess { read, write, read_write };

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens path under the hive; with create, a missing key is made (write access only).
  virtual long open(Hive hive, const std::wstring& path, KeyAccess access, bool create,
                    std::unique_ptr<RegistryKey>& key) = 0;
};

// The system's registry.
std::shared_ptr<Registry> make_system_registry();

}  // namespace obrin::windows
