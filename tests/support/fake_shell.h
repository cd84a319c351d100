// The test kit's window shell: an event loop on a thread of its own, the kit's windows and menu
// items, message boxes and addresses handed to the desktop that it records, and the exit
// requests.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "platform/shell.h"
#include "support/fake_tray.h"
#include "support/fake_window.h"

namespace obrin::test_support {

// Runs posted work in order on one thread that lives as long as the object, and otherwise answers
// calls on the caller's thread, noting them in public fields for a test to inspect. Posting puts
// work in a queue under the lock and wakes the loop, which takes it out and runs it unlocked. The
// same lock guards the window table and the recorded lists, so a test reads those through read()
// while the loop may still be changing them. Destruction drains the queue before joining, so it
// must happen on another thread than the loop.
class FakeShell final : public WindowShell, public MessageDialogs {
 public:
  FakeShell() : loop_([this] { run_loop(); }) {}
  ~FakeShell() override {
    {
      // Set under the lock, or the loop could test its wait condition just before the change, miss
      // the wake-up and leave join() waiting forever.
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    loop_.join();
  }

  // AppBackend
  std::shared_ptr<Window> find_window(std::string_view label) override {
    std::lock_guard hold(lock_);
    auto found = windows_.find(std::string(label));
    return found == windows_.end() ? nullptr : found->second;
  }
  // Work is queued even when the caller is the loop itself, so it runs after the current work
  // returns, not inside it.
  void post_to_event_loop(std::function<void()> work) override {
    {
      std::lock_guard hold(lock_);
      queue_.push_back(std::move(work));
    }
    changed_.notify_all();
  }
  bool on_event_loop_thread() const override { return std::this_thread::get_id() == loop_.get_id(); }
  std::thread::id loop_thread() const { return loop_.get_id(); }
  void request_exit(int code) override {
    std::lock_guard hold(lock_);
    exit_codes.push_back(code);
  }
  Result<std::filesystem::path> config_dir() const override { return fail("none"); }

  // WindowShell
  WindowResult<std::shared_ptr<NativeWindow>> create_window(WindowSpec spec) override {
    std::lock_guard hold(lock_);
    // A label is taken only while its window is open: closing removes it from the table, and the
    // label can then be used again.
    if (windows_.count(spec.label)) return window_failed(WindowFailureReason::label_taken, spec.label);
    auto window = std::make_shared<FakeWindow>(std::move(spec));
    window->url = local_page_url(window->spec.start_asset);
    window->fixed_visibility = true;
    // Closing takes the lock, so a window must not be closed while it is held, nor after the shell
    // is gone, as the handler keeps a bare pointer to it. The entry in created keeps the window
    // alive past the erase.
    window->on_close = [this](FakeWindow& closed) {
      std::lock_guard inner(lock_);
      windows_.erase(closed.label());
    };
    windows_[window->label()] = window;
    created.push_back(window);
    return std::shared_ptr<NativeWindow>(window);
  }
  std::vector<Rect> monitors() const override { return {}; }
  void open_uri(const std::string& url) override {
    std::lock_guard hold(lock_);
    opened.push_back(url);
  }
  void check_certificate(const std::string& address,
                         std::function<void(std::optional<CertificateProblem>)> answer) override {
    {
      std::lock_guard hold(lock_);
      certificates_checked.push_back(address);
    }
    // Answered before this returns, on the caller's thread and unlocked, so the callback may call
    // the shell again.
    answer(certificate_answer);
  }
  int run(std::function<void()>) override { return 0; }
  void add_exit_handler(std::function<void()>) override {}
  void pre_exit_cleanup() override {
    std::lock_guard hold(lock_);
    ++cleanups;
  }
  void add_window_created_handler(std::function<void(const std::shared_ptr<NativeWindow>&)>) override {}
  void add_host_command(std::string name, HostCommandHandler handler) override {
    std::lock_guard hold(lock_);
    commands[name] = std::move(handler);
  }
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    if (fail_menu_items) return fail("no tray here");
    return std::shared_ptr<MenuItem>(std::make_shared<FakeMenuItem>(std::move(spec)));
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec) override { return fail("none"); }

  // MessageDialogs
  void show_info(const std::string& title, const std::string& text, std::function<void()> dismissed) override {
    {
      std::lock_guard hold(lock_);
      messages.push_back(title + ": " + text);
      message_on_loop = on_event_loop_thread();
    }
    dismissed();
  }
  // Each question is kept with its answer; the test answers it.
  void ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no,
           std::function<void(bool yes)> answered) override {
    std::lock_guard hold(lock_);
    questions.push_back({title + ": " + text + " [" + yes + "|" + no + "]", std::move(answered)});
  }
  struct Question {
    std::string text;
    std::function<void(bool yes)> answer;
  };
  std::vector<Question> questions;

  // Runs a host command on the loop, as the real shell does, and waits for its answer.
  Result<void> call_command(const std::string& name, std::shared_ptr<Window> window) {
    // Copied out so that the handler runs without the lock. An unknown name makes at() throw.
    HostCommandHandler handler;
    {
      std::lock_guard hold(lock_);
      handler = commands.at(name);
    }
    std::promise<Result<void>> answer;
    // Capturing locals by reference works because get() blocks until the answer is set. Called on
    // the loop thread, this would wait for itself forever.
    post_to_event_loop([&] { answer.set_value(handler(HostCommandCall{name, std::move(window)})); });
    return answer.get_future().get();
  }

  template <class T>
  T read(const T& field) const {
    std::lock_guard hold(lock_);
    return field;
  }

  bool fail_menu_items = false;
  std::vector<int> exit_codes;
  int cleanups = 0;
  std::vector<std::string> messages;
  bool message_on_loop = false;
  std::vector<std::shared_ptr<FakeWindow>> created;
  std::map<std::string, HostCommandHandler> commands;
  std::vector<std::string> opened;                       // addresses handed to the desktop
  std::optional<CertificateProblem> certificate_answer;  // what the certificate check answers
  std::vector<std::string> certificates_checked;

 private:
  void run_loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        // Stopping alone does not end the loop: with two works queued at destruction, both run,
        // and so does anything they post, before it returns.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  bool stopping_ = false;
  // Declared last because members are initialised in this order: the thread starts at once and
  // uses the lock, condition, queue and stop flag above.
  std::thread loop_;
};

}  // namespace obrin::test_support
