// What each shell backend keeps in the same way: its open windows by label, the exit handlers
// (run once), the window-created handlers, and the host commands with the rule on their callers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/shell.h"
#include "platform/window_base.h"

namespace obrin {

class ShellRecords {
 public:
  // Any thread.
  std::shared_ptr<NativeWindow> find_window(std::string_view label) const;

  // Event-loop thread: a new window joins the registry, then the window-created handlers see it.
  void add_window(const std::shared_ptr<NativeWindow>& window);
  // A closed window leaves the registry (when it is the one registered under its label), so that
  // its label can be used again; the caller releases what is answered outside the window's own
  // handlers.
  std::shared_ptr<NativeWindow> take_closed_window(NativeWindow& closed);

  void add_exit_handler(std::function<void()> handler) { exit_handlers_.push_back(std::move(handler)); }
  void run_exit_handlers_once();
  void add_window_created_handler(std::function<void(const std::shared_ptr<NativeWindow>&)> handler) {
    window_created_handlers_.push_back(std::move(handler));
  }
  // A name installed twice keeps its first handler.
  void add_host_command(std::string name, HostCommandHandler handler) {
    host_commands_.emplace(std::move(name), std::move(handler));
  }
  // Runs a host command for a page of the caller's window; the backend has checked the sender
  // (host_command_caller_allowed).
  Result<void> run_host_command(const std::shared_ptr<NativeWindow>& caller, const std::string& name) const;

 private:
  mutable std::mutex windows_lock_;
  std::map<std::string, std::shared_ptr<NativeWindow>, std::less<>> windows_;
  std::vector<std::function<void()>> exit_handlers_;
  bool exit_handlers_ran_ = false;
  std::vector<std::function<void(const std::shared_ptr<NativeWindow>&)>> window_created_handlers_;
  std::map<std::string, HostCommandHandler, std::less<>> host_commands_;
};

// The base of both shell backends: what they keep alike (windows by label, exit and
// window-created handlers, host commands, the making and forgetting of windows); each adds its
// event loop, its native windows and its tray.
class WindowShellBase : public WindowShell {
 public:
  // One window per label; the new window joins the registry, then the window-created handlers
  // see it. The event-loop thread.
  WindowResult<std::shared_ptr<NativeWindow>> create_window(WindowSpec spec) final;
  std::shared_ptr<Window> find_window(std::string_view label) final { return records_.find_window(label); }
  void add_exit_handler(std::function<void()> handler) final { records_.add_exit_handler(std::move(handler)); }
  void pre_exit_cleanup() final { records_.run_exit_handlers_once(); }
  void add_window_created_handler(std::function<void(const std::shared_ptr<NativeWindow>&)> handler) final {
    records_.add_window_created_handler(std::move(handler));
  }
  void add_host_command(std::string name, HostCommandHandler handler) final {
    records_.add_host_command(std::move(name), std::move(handler));
  }

 protected:
  // Builds the backend's window for spec, reporting to the shell through hooks.
  virtual WindowResult<std::shared_ptr<NativeWindow>> make_native_window(WindowSpec spec, WindowHooks hooks) = 0;
  // Lets go of a closed window once the event loop is past the events that closed it.
  virtual void release_later(std::shared_ptr<NativeWindow> window) {
    post_to_event_loop([window = std::move(window)]() mutable { window.reset(); });
  }

  ShellRecords records_;

  // The token the windows' hooks hold weakly, the backend's own hooks too: a window that outlives
  // its shell reports to no one.
  std::weak_ptr<int> liveness() const { return alive_; }
  // A backend ends it first thing in its destructor, so that no hook reaches its members while
  // they go.
  void end_liveness() { alive_.reset(); }

 private:
  void forget_window(NativeWindow& closed);

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace obrin
