// How a step of the install helper fails: the exit status it ends with and the line it writes.
#pragma once

#include <expected>
#include <string>

#include "platform/linux/install_helper_status.h"

namespace obrin::install_helper {

struct Refusal {
  installer::InstallHelperStatus status;
  std::string reason;  // one line for standard error
};

template <class T>
using Step = std::expected<T, Refusal>;

inline std::unexpected<Refusal> refuse(installer::InstallHelperStatus status, std::string reason) {
  return std::unexpected<Refusal>(Refusal{status, std::move(reason)});
}

// The system's text for an errno value.
std::string system_error_text(int code);

}  // namespace obrin::install_helper
