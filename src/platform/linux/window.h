// A GTK window with a WebKitGTK web view filling it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/shell.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace obrin::linux_desktop {

// What a window reports to the shell that made it; both run on the event-loop thread.
struct GtkWindowHooks {
  // The window was closed (not kept by a close handler) and is hidden; the shell forgets it.
  std::function<void(NativeWindow& window)> closed;
  // The window's own page called a host command; the answer goes back to the page.
  std::function<Result<void>(const std::shared_ptr<NativeWindow>& window, const std::string& name)> host_command;
};

// Builds the window hidden, with its page scripts and policies, and starts loading its page.
Result<std::shared_ptr<NativeWindow>> make_gtk_window(WebKitWebContext* context, WindowSpec spec,
                                                      GtkWindowHooks hooks = {});

}  // namespace obrin::linux_desktop
