// The application handle: a cheap, copyable way for any thread to reach the running
// application (windows by label, the few states several threads share, product identity, the
// event loop, exit). The program's other parts are handed to whoever uses them, never kept here.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "common/result.h"

namespace obrin {

// A window of the shell (platform/window.h); the handle only passes it on.
class Window;

// What a platform backend (or a test fake) supplies to the application handle.
class AppBackend {
 public:
  virtual ~AppBackend() = default;
  // Any thread. Null when no window has that label.
  virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
  // Any thread: queues work to the event-loop thread.
  virtual void post_to_event_loop(std::function<void()> work) = 0;
  virtual bool on_event_loop_thread() const = 0;
  // Any thread: asks the event loop to end and the process to exit with this code.
  virtual void request_exit(int code) = 0;
  // The per-user folder named after the application identifier.
  virtual Result<std::filesystem::path> config_dir() const = 0;
};

struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

class AppHandle {
 public:
  AppHandle(std::shared_ptr<AppBackend> backend, AppIdentity identity)
      : core_(std::make_shared<Core>(std::move(backend), std::move(identity))) {}

  std::shared_ptr<Window> window(std::string_view label) const { return core_->backend->find_window(label); }

  const std::string& product_name() const { return core_->identity.product_name; }
  const std::string& version() const { return core_->identity.version; }
  const std::string& identifier() const { return core_->identity.identifier; }

  Result<std::filesystem::path> config_dir() const { return core_->backend->config_dir(); }
  void request_exit(int code) const { core_->backend->request_exit(code); }
  bool on_event_loop_thread() const { return core_->backend->on_event_loop_thread(); }
  void post_to_event_loop(std::function<void()> work) const { core_->backend->post_to_event_loop(std::move(work)); }

  // Runs work on the event-loop thread and waits for its result; runs it directly when
  // already there. Never call it from the event loop for work that itself waits on it.
  template <class F>
  auto run_on_event_loop_and_wait(F work) const -> decltype(work()) {
    using R = decltype(work());
    if (on_event_loop_thread()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto done = task->get_future();
    post_to_event_loop([task] { (*task)(); });
    return done.get();
  }

  // Registers a shared state. A state of a type already registered keeps its first value;
  // answers whether this value was taken.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    std::lock_guard lock(core_->states_lock);
    return core_->states.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered state of a type, or null.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(core_->states_lock);
    auto found = core_->states.find(std::type_index(typeid(T)));
    return found == core_->states.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

  // The registered state of a type. Reading a state that was never registered is a
  // programming error and ends the program.
  template <class T>
  T& state() const {
    auto value = try_state<T>();
    if (!value) {
      std::fprintf(stderr, "state read before it was registered: %s\n", typeid(T).name());
      std::abort();
    }
    return *value;  // states live as long as the handle's core
  }

  AppBackend& backend() const { return *core_->backend; }

 private:
  struct Core {
    Core(std::shared_ptr<AppBackend> b, AppIdentity i) : backend(std::move(b)), identity(std::move(i)) {}
    std::shared_ptr<AppBackend> backend;
    AppIdentity identity;
    std::mutex states_lock;
    std::map<std::type_index, std::shared_ptr<void>> states;
  };
  std::shared_ptr<Core> core_;
};

}  // namespace obrin
