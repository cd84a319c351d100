// Message boxes on Linux: GTK message dialogs.
#pragma once

#include <memory>

#include "platform/dialogs.h"

namespace obrin::linux_desktop {

std::shared_ptr<MessageDialogs> make_gtk_message_dialogs();

}  // namespace obrin::linux_desktop
