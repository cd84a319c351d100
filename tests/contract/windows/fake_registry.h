// An in-memory registry for the autostart cases that a test machine can't show: a machine-wide
// key the user may not write, a machine-wide value the user may not delete, approval values.
#pragma once

#include <map>
#include <set>
#include <tuple>

#include "platform/windows/registry.h"

namespace obrin::windows::test {

class FakeRegistry final : public Registry {
 public:
  using Place = std::pair<Hive, std::wstring>;  // a key
  std::map<Place, std::map<std::wstring, RegistryValue>> keys;
  std::set<Hive> write_refused;   // opening any key of the hive for writing is refused
  std::set<Hive> delete_refused;  // values can't be removed there

  long open(Hive hive, const std::wstring& path, KeyAccess access, bool create,
            std::unique_ptr<RegistryKey>& key) override {
    if (access != KeyAccess::read && write_refused.contains(hive)) return REGISTRY_ACCESS_DENIED;
    const Place place{hive, path};
    if (!keys.contains(place)) {
      if (!create) return REGISTRY_NOT_FOUND;
      keys[place];
    }
    key = std::make_unique<Key>(*this, place);
    return REGISTRY_OK;
  }

 private:
  class Key final : public RegistryKey {
   public:
    Key(FakeRegistry& registry, Place place) : registry_(registry), place_(std::move(place)) {}
    long read(const std::wstring& name, RegistryValue& value) const override {
      auto& values = registry_.keys[place_];
      auto found = values.find(name);
      if (found == values.end()) return REGISTRY_NOT_FOUND;
      value = found->second;
      return REGISTRY_OK;
    }
    long write_string(const std::wstring& name, const std::wstring& text) override {
      RegistryValue value{RegistryValueType::string, {}};
      for (wchar_t c : text + L'\0') {
        value.bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        value.bytes.push_back(static_cast<std::uint8_t>(c >> 8));
      }
      registry_.keys[place_][name] = value;
      return REGISTRY_OK;
    }
    long write_binary(const std::wstring& name, const std::vector<std::uint8_t>& bytes) override {
      registry_.keys[place_][name] = RegistryValue{RegistryValueType::binary, bytes};
      return REGISTRY_OK;
    }
    long remove(const std::wstring& name) override {
      if (registry_.delete_refused.contains(place_.first)) return REGISTRY_ACCESS_DENIED;
      return registry_.keys[place_].erase(name) ? REGISTRY_OK : REGISTRY_NOT_FOUND;
    }

   private:
    FakeRegistry& registry_;
    Place place_;
  };
};

}  // namespace obrin::windows::test
