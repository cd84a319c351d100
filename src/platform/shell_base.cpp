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
  for (auto& handler : window_created_handlers_) handler(window);
}

std::shared_ptr<NativeWindow> ShellRecords::take_closed_window(NativeWindow& closed) {
  std::lock_guard guard(windows_lock_);
  auto found = windows_.find(closed.label());
  if (found == windows_.end() || found->second.get() != &closed) return nullptr;
  auto held = std::move(found->second);
  windows_.erase(found);
  return held;
}

void ShellRecords::run_exit_handlers_once() {
  if (exit_handlers_ran_) return;
  exit_handlers_ran_ = true;
  for (auto& handler : exit_handlers_) handler();
}

Result<void> ShellRecords::run_host_command(const std::shared_ptr<NativeWindow>& caller, const std::string& name) const {
  auto found = host_commands_.find(name);
  if (found == host_commands_.end()) return fail("no host command " + name);
  return found->second(HostCommandCall{name, caller});
}

}  // namespace obrin
