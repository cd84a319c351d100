// A stand-in for the window shell: a window "main" that records the scripts evaluated in it,
// a recorded exit request, and a configuration directory in the test's temporary home.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/app.h"
#include "support/wait_until.h"

namespace obrin::game::test {

class RecordingWindow final : public Window {
 public:
  const std::string& label() const override { return label_; }
  void evaluate_script(std::string script) override {
    std::lock_guard hold(mutex_);
    scripts_.push_back(std::move(script));
  }
  void show() override {}
  void hide() override {}
  void unminimise() override {}
  void focus() override {}
  bool is_visible() const override { return false; }
  void navigate(const std::string&) override {}
  Result<std::string> current_url() const override { return fail("no page"); }
  void close() override {}

  std::vector<std::string> scripts() const {
    std::lock_guard hold(mutex_);
    return scripts_;
  }

 private:
  std::string label_ = "main";
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

class FakeBackend final : public AppBackend {
 public:
  std::shared_ptr<Window> find_window(std::string_view label) override {
    return label == "main" ? main_window : nullptr;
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

  std::shared_ptr<RecordingWindow> main_window = std::make_shared<RecordingWindow>();
  std::optional<std::filesystem::path> config;

 private:
  mutable std::mutex mutex_;
  std::vector<int> exit_codes_;
};

using test_support::wait_until;

}  // namespace obrin::game::test
