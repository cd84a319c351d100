// Message boxes on Windows.
#pragma once

#include <memory>

#include "platform/dialogs.h"

namespace obrin::windows {

std::shared_ptr<MessageDialogs> make_message_boxes();

}  // namespace obrin::windows
