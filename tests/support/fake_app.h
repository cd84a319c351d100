// The test kit's application backend: work posted runs at once on the caller's thread (the
// test's thread is the event loop), windows are found by label among those the test gives, exit
// requests are recorded, and the configuration directory is whatever the test sets.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/app.h"
#include "support/fake_window.h"

namespace obrin::test_support {

class FakeBackend final : public AppBackend {
 public:
  std::shared_ptr<Window> find_window(std::string_view label) override {
    return main_window && main_window->label() == label ? main_window : nullptr;
  }
  void post_to_event_loop(std::function<void()> work) override { work(); }
  bool on_event_loop_thread() const override { return true; }
  void request_exit(int code) override {
    std::lock_guard hold(mutex_);
    exit_codes_.push_back(code);
  }
  Result<std::filesystem::path> config_dir() const override {
    if (!config) return fail("no configuration directory");
    return *config;
  }

  std::vector<int> exit_codes() const {
    std::lock_guard hold(mutex_);
    return exit_codes_;
  }

  // The program's window, "main"; none once it is closed.
  std::shared_ptr<FakeWindow> main_window = std::make_shared<FakeWindow>("main");
  std::optional<std::filesystem::path> config;

 private:
  mutable std::mutex mutex_;
  std::vector<int> exit_codes_;
};

}  // namespace obrin::test_support
