#include "platform/windows/autostart.h"

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

AutostartFailure failure(long code) {
  const auto kind = code == REGISTRY_NOT_FOUND       ? AutostartFailureKind::not_found
                    : code == REGISTRY_ACCESS_DENIED ? AutostartFailureKind::access_denied
                                                     : AutostartFailureKind::other;
  return {kind, "registry error " + std::to_string(code) + ": " + system_message(static_cast<unsigned long>(code))};
}

class RegistryAutostart final : public AutostartEntry {
 public:
  RegistryAutostart(std::shared_ptr<Registry> registry, std::string name, std::wstring value)
      : registry_(std::move(registry)), name_(widen(name)), value_(std::move(value)) {}

  AutostartResult<void> enable() override {
    const long machine = enable_in(Hive::local_machine);
    if (machine == REGISTRY_OK) return {};
    // Only a refusal of access leads on to the user's hive; another error is reported at once.
    if (machine != REGISTRY_ACCESS_DENIED) return std::unexpected(failure(machine));
    const long user = enable_in(Hive::current_user);
    if (user != REGISTRY_OK) return std::unexpected(failure(user));
    return {};
  }

  AutostartResult<void> disable() override {
    const long machine = remove_in(Hive::local_machine);
    // A value already absent counts as removed, and a refusal here is passed over so that the
    // user's own value is still removed below.
    if (machine != REGISTRY_OK && machine != REGISTRY_NOT_FOUND && machine != REGISTRY_ACCESS_DENIED)
      return std::unexpected(failure(machine));
    const long user = remove_in(Hive::current_user);
    if (user != REGISTRY_OK && user != REGISTRY_NOT_FOUND) return std::unexpected(failure(user));
    return {};
  }

  AutostartResult<bool> is_enabled() const override {
    bool present = false;
    // A Run value in either hive is enough, so the search stops at the first; a hive that cannot
    // be read gives an error, not a plain no.
    for (const Hive hive : {Hive::local_machine, Hive::current_user}) {
      RegistryValue value;
      const long code = read(hive, RUN_KEY, value);
      if (code == REGISTRY_OK) {
        present = true;
        break;
      }
      if (code != REGISTRY_NOT_FOUND) return std::unexpected(failure(code));
    }
    if (!present) return false;
    // Both approvals count, whichever hive held the Run value: a disallowing machine value settles
    // the answer, otherwise the user's decides. A missing approval allows, so a Run value with no
    // approvals beside it gives true.
    for (const Hive hive : {Hive::local_machine, Hive::current_user}) {
      RegistryValue approval;
      const long code = read(hive, APPROVAL_KEY, approval);
      if (code != REGISTRY_OK && code != REGISTRY_NOT_FOUND) return std::unexpected(failure(code));
      const bool allows = code == REGISTRY_NOT_FOUND || approval_allows(approval.bytes);
      if (hive == Hive::local_machine && !allows) return false;
      if (hive == Hive::current_user) return allows;
    }
    return true;
  }

 private:
  long enable_in(Hive hive) {
    std::unique_ptr<RegistryKey> run;
    if (long code = registry_->open(hive, RUN_KEY, KeyAccess::read_write, true, run); code != REGISTRY_OK) return code;
    if (long code = run->write_string(name_, value_); code != REGISTRY_OK) return code;
    std::unique_ptr<RegistryKey> approval;
    const long opened = registry_->open(hive, APPROVAL_KEY, KeyAccess::write, false, approval);
    // With no approval key the Run value is enough, because is_enabled takes a missing approval as
    // consent.
    if (opened == REGISTRY_NOT_FOUND) return REGISTRY_OK;
    if (opened != REGISTRY_OK) return opened;
    // Without this, an earlier refusal stored under the same name would keep is_enabled answering
    // false.
    return approval->write_binary(name_, approving_value());
  }

  long remove_in(Hive hive) {
    std::unique_ptr<RegistryKey> run;
    if (long code = registry_->open(hive, RUN_KEY, KeyAccess::write, false, run); code != REGISTRY_OK) return code;
    return run->remove(name_);
  }

  long read(Hive hive, const wchar_t* path, RegistryValue& value) const {
    std::unique_ptr<RegistryKey> key;
    if (long code = registry_->open(hive, path, KeyAccess::read, false, key); code != REGISTRY_OK) return code;
    return key->read(name_, value);
  }

  std::shared_ptr<Registry> registry_;
  std::wstring name_;
  std::wstring value_;
};

}  // namespace

std::vector<std::uint8_t> approving_value() { return {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

bool approval_allows(const std::vector<std::uint8_t>& value) {
  if (value.size() < 8) return true;
  // The size check above keeps end() - 8 inside the vector. In the 12 bytes of approving_value
  // these are bytes 4 to 11, so the leading 2 is not looked at; a single nonzero byte among the
  // eight gives false.
  return std::all_of(value.end() - 8, value.end(), [](std::uint8_t b) { return b == 0; });
}

std::wstring run_value_text(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // The quotes hold a path with spaces together: C:\My Apps\a.exe with --quiet becomes "C:\My
  // Apps\a.exe" --quiet.
  std::wstring text = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments) text += L" " + widen(argument);
  return text;
}

std::shared_ptr<AutostartEntry> make_registry_autostart_entry(std::shared_ptr<Registry> registry,
                                                              std::string product_name, std::filesystem::path program,
                                                              std::vector<std::string> arguments) {
  return std::make_shared<RegistryAutostart>(std::move(registry), std::move(product_name),
                                             run_value_text(program, arguments));
}

}  // namespace obrin::windows

namespace obrin {

std::string_view autostart_menu_text() { return "Запускать вместе с Windows"; }

}  // namespace obrin
