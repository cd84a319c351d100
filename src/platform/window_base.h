// What both window backends do alike: the window's description and the shell's hooks, the event
// handlers and their dispatch, the close rule, the hop to the event loop for scripts, the
// policies' answers and the rule on host-command callers. Each backend adds its native window and
// web view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/shell.h"

namespace obrin {

// What a window reports to the shell that made it; closed and host_command run on the event-loop
// thread.
struct WindowHooks {
  // The window was closed (not kept by a close handler) and is hidden; the shell forgets it.
  std::function<void(NativeWindow& window)> closed;
  // The window's own page called a host command; the answer goes back to the page.
  std::function<Result<void>(const std::shared_ptr<NativeWindow>& window, const std::string& name)> host_command;
  // Queues work to the event-loop thread (for scripts asked from other threads).
  std::function<void(std::function<void()>)> post;
};

class WindowBase : public NativeWindow, public std::enable_shared_from_this<WindowBase> {
 public:
  const std::string& label() const final { return spec_.label; }
  // From another thread the script goes to the event loop first; a window gone by then drops it.
  void evaluate_script(std::string script) final;
  void add_event_handler(std::function<void(WindowEvent&)> handler) final;

 protected:
  // Made on the event-loop thread.
  WindowBase(WindowSpec spec, WindowHooks hooks);

  // Runs a script in the current page; the event-loop thread.
  virtual void run_script(const std::string& script) = 0;

  // Tells the handlers of an event, in the order they were added; they may mark it.
  WindowEvent dispatch(WindowEventKind kind);

  // The close button or the desktop asks to close: a close handler may keep the window; otherwise
  // it is hidden for good and the shell forgets it (and releases it later). A second request
  // after that changes nothing.
  void handle_close_request();
  bool closed() const { return closed_; }

  // A top-level navigation may go on.
  bool navigation_allowed(const PageRequest& request) const;
  // A page asks for a new window: the policy hears of it; true lets the web view open it.
  bool new_window_allowed(const PageRequest& request) const;
  bool print_allowed(const PrintRequest& request) const;
  bool authentication_allowed(const AuthenticationRequest& request) const;
  // The answer to a permission request, or none where the window has no policy.
  std::optional<PermissionAnswer> permission_answer(PermissionKind kind,
                                                    const std::optional<std::string>& requesting_frame = {}) const;

  // A host command from the document at sender_address (the committed address of the main frame,
  // as the backend knows it): taken only in a window that has the channel, not closed, and from
  // the page the window was made with.
  Result<void> receive_host_command(std::string_view sender_address, const std::string& name);

  bool on_event_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

  WindowSpec spec_;
  WindowHooks hooks_;

 private:
  std::thread::id loop_thread_;
  bool closed_ = false;
  std::vector<std::function<void(WindowEvent&)>> handlers_;
};

}  // namespace obrin
