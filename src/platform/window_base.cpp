#include "platform/window_base.h"

namespace obrin {

WindowBase::WindowBase(WindowSpec spec, WindowHooks hooks)
    : spec_(std::move(spec)), hooks_(std::move(hooks)), loop_thread_(std::this_thread::get_id()) {}

void WindowBase::evaluate_script(std::string script) {
  if (on_event_loop_thread()) {
    run_script(script);
    return;
  }
  if (!hooks_.post) return;
  // The queue holds only a weak reference, so a waiting script does not keep the window alive. On
  // the loop thread the call comes back here and takes the first branch.
  hooks_.post([weak = weak_from_this(), script = std::move(script)]() mutable {
    if (auto self = weak.lock()) self->evaluate_script(std::move(script));
  });
}

void WindowBase::add_event_handler(std::function<void(WindowEvent&)> handler) {
  handlers_.push_back(std::move(handler));
}

WindowEvent WindowBase::dispatch(WindowEventKind kind) {
  WindowEvent event{kind, geometry()};
  for (auto& handler : handlers_) handler(event);
  return event;
}

void WindowBase::handle_close_request() {
  if (closed_) return;
  auto keep = shared_from_this();  // a handler may drop the last other reference
  if (dispatch(WindowEventKind::close_requested).prevent_close) return;
  // Set before hide and the hook, so a request raised inside either stops at the first check.
  closed_ = true;
  hide();
  if (hooks_.closed) hooks_.closed(*this);
}

bool WindowBase::navigation_allowed(const PageRequest& request) const {
  return !spec_.navigation_policy || spec_.navigation_policy(request);
}

bool WindowBase::new_window_allowed(const PageRequest& request) const {
  return spec_.new_window_policy && spec_.new_window_policy(request);
}

bool WindowBase::print_allowed(const PrintRequest& request) const {
  return spec_.print_policy && spec_.print_policy(request);
}

bool WindowBase::authentication_allowed(const AuthenticationRequest& request) const {
  return spec_.authentication_policy && spec_.authentication_policy(request);
}

std::optional<PermissionAnswer> WindowBase::permission_answer(
    PermissionKind kind, const std::optional<std::string>& requesting_frame) const {
  if (!spec_.permission_policy) return std::nullopt;
  return spec_.permission_policy(kind, requesting_frame);
}

Result<void> WindowBase::receive_host_command(std::string_view sender_address, const std::string& name) {
  if (!spec_.host_commands || !hooks_.host_command || closed_ ||
      !host_command_caller_allowed(spec_.start_asset, sender_address))
    return fail("host commands are not available to this page");
  return hooks_.host_command(std::static_pointer_cast<NativeWindow>(shared_from_this()), name);
}

}  // namespace obrin
