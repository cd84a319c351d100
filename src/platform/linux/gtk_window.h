// A GTK window with a WebKitGTK web view filling it.
#pragma once

#include <memory>

#include "platform/shell.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace obrin::linux_desktop {

// Builds the window hidden, with its page scripts and policies, and starts loading its page.
Result<std::shared_ptr<NativeWindow>> make_gtk_window(WebKitWebContext* context, WindowSpec spec);

}  // namespace obrin::linux_desktop
