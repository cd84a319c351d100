// The entry that starts the program with the user's desktop session. The Linux backend keeps it
// as an XDG autostart file (linux/autostart.cpp); the Windows backend in the
// registry. The desktop factory makes it; start-up hands it to whoever switches it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace obrin {

enum class AutostartFailureKind {
  not_found,      // the place of the entry is missing
  access_denied,  // the system refuses for lack of rights
  other,
};

struct AutostartFailure {
  AutostartFailureKind kind = AutostartFailureKind::other;
  std::string text;
};

template <class T>
using AutostartResult = std::expected<T, AutostartFailure>;

// The text of the tray's tick item that switches the entry, as this system names the start:
// "Запускать при входе в систему" (Linux), "Запускать вместе с Windows".
std::string_view autostart_menu_text();

class AutostartEntry {
 public:
  virtual ~AutostartEntry() = default;
  // Makes the program start with the session, with the switch "--autostart".
  virtual AutostartResult<void> enable() = 0;
  virtual AutostartResult<void> disable() = 0;
  // Whether the program starts with the session now.
  virtual AutostartResult<bool> is_enabled() const = 0;
};

}  // namespace obrin
