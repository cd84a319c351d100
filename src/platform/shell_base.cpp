#include "platform/shell_base.h"

namespace obrin {

std::shared_ptr<NativeWindow> ShellRecords::find_window(std::string_view label) const {
  std::lock_guard guard(windows_lock_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

void ShellRecords::add_window(const std::shared_ptr<NativeWindow>& window) {
  {
    std::lock_guard guard(windows_lock_);
    windows_.emplace(window->label(), window);
  }
  // The lock is released by now: the mutex is not recursive, so a handler that calls find_window
  // would otherwise deadlock.
  for (auto& handler : window_created_handlers_) handler(window);
}

std::shared_ptr<NativeWindow> ShellRecords::take_closed_window(NativeWindow& closed) {
  std::lock_guard guard(windows_lock_);
  auto found = windows_.find(closed.label());
  // The label alone does not decide: a different window registered under it must stay.
  if (found == windows_.end() || found->second.get() != &closed) return nullptr;
  // Moved out before the erase, so that the erase cannot destroy the window while its own close is
  // being handled.
  auto held = std::move(found->second);
  windows_.erase(found);
  return held;
}

void ShellRecords::run_exit_handlers_once() {
  if (exit_handlers_ran_) return;
  // Set before the loop, so a handler that asks for the cleanup again does not restart it.
  exit_handlers_ran_ = true;
  for (auto& handler : exit_handlers_) handler();
}

Result<void> ShellRecords::run_host_command(const std::shared_ptr<NativeWindow>& caller,
                                            const std::string& name) const {
  auto found = host_commands_.find(name);
  if (found == host_commands_.end()) return fail("no host command " + name);
  return found->second(HostCommandCall{name, caller});
}

WindowResult<std::shared_ptr<NativeWindow>> WindowShellBase::create_window(WindowSpec spec) {
  if (find_window(spec.label)) return window_failed(WindowFailureReason::label_taken, spec.label);
  const std::weak_ptr<int> alive = alive_;
  WindowHooks hooks;
  hooks.closed = [this, alive](NativeWindow& closed) {
    if (!alive.expired()) forget_window(closed);
  };
  hooks.host_command = [this, alive](const std::shared_ptr<NativeWindow>& caller,
                                     const std::string& name) -> Result<void> {
    if (alive.expired()) return fail("the program is ending");
    return records_.run_host_command(caller, name);
  };
  hooks.post = [this, alive](std::function<void()> work) {
    if (!alive.expired()) post_to_event_loop(std::move(work));
  };
  auto window = make_native_window(std::move(spec), std::move(hooks));
  if (!window) return window;
  records_.add_window(*window);
  return window;
}

void WindowShellBase::forget_window(NativeWindow& closed) {
  if (auto held = records_.take_closed_window(closed)) release_later(std::move(held));
}

}  // namespace obrin
