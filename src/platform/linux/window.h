// A GTK window with a WebKitGTK web view filling it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"
#include "platform/window_base.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace obrin::linux_desktop {

// Builds the window hidden, with its page scripts and policies, and starts loading its page.
std::shared_ptr<NativeWindow> make_gtk_window(WebKitWebContext* context, WindowSpec spec, WindowHooks hooks = {});

}  // namespace obrin::linux_desktop
