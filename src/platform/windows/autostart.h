// The autostart entry in the registry: the value named after the product under the Run key of
// the machine (when the user may write there) or of the user, with the switches after the
// quoted program path, and the approval value Windows keeps beside it for the user's choice in
// its list of start-up programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/windows/registry.h"

namespace obrin::windows {

inline constexpr const wchar_t* RUN_KEY = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* APPROVAL_KEY =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The approving value written beside an enabled entry: 02 00 00 00 and eight zero bytes.
std::vector<std::uint8_t> approving_value();

// Whether an approval value lets the entry run: a value shorter than 8 bytes or one whose last
// 8 bytes are all zero approves.
bool approval_allows(const std::vector<std::uint8_t>& value);

// The Run value's text: the program path in double quotes, then each argument after a space.
std::wstring run_value_text(const std::filesystem::path& program, const std::vector<std::string>& arguments);

std::shared_ptr<AutostartEntry> make_registry_autostart_entry(std::shared_ptr<Registry> registry,
                                                              std::string product_name, std::filesystem::path program,
                                                              std::vector<std::string> arguments);

}  // namespace obrin::windows
