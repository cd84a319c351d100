/*
 * Supplies errno texts through strerror for the reasons that refusals carry.
 */
#include "install_helper/refusal.h"

#include <cstring>

namespace obrin::install_helper {

std::string system_error_text(int code) { return std::strerror(code); }

}  // namespace obrin::install_helper
