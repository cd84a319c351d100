// The test kit's window: a native window that records what is asked of it and whose state the
// test sets. Safe to use from several threads (scripts come from worker threads).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace obrin::test_support {

class FakeWindow final : public NativeWindow {
 public:
  explicit FakeWindow(std::string label = "main", WindowGeometry now = {}) : now_(now) {
    spec.label = std::move(label);
  }
  // A window as a shell makes it from a description; its page is the description's start page.
  explicit FakeWindow(WindowSpec made_with) : spec(std::move(made_with)) {
    if (!spec.start_asset.empty()) url = local_page_url(spec.start_asset);
  }

  // What the window is, as the test sets it.
  WindowSpec spec;
  std::optional<std::string> url;  // current_url; none: it fails
  // Visibility follows show and hide unless the test fixes it.
  std::optional<bool> fixed_visibility;
  // Runs when the window is closed (a shell forgetting it).
  std::function<void(FakeWindow&)> on_close;
  // Set: download_if_file keeps each address and what a page's answer does, for the test to
  // answer later, as a server's answer comes after other clicks; unset: a page at once.
  bool holds_file_probes = false;
  std::vector<std::pair<std::string, std::function<void()>>> file_probes;

  const std::string& label() const override { return spec.label; }
  void evaluate_script(std::string script) override {
    std::lock_guard hold(lock_);
    scripts_.push_back(std::move(script));
  }
  void show() override { visibility("show", true); }
  void hide() override { visibility("hide", false); }
  void unminimise() override { record("unminimise"); }
  void focus() override { record("focus"); }  // the desktop gives the focus later, if at all
  bool is_visible() const override {
    std::lock_guard hold(lock_);
    return fixed_visibility.value_or(visible_);
  }
  bool is_focused() const override {
    std::lock_guard hold(lock_);
    return focused_;
  }
  void request_attention(bool on) override {
    std::lock_guard hold(lock_);
    attention_.push_back(on);
  }
  void show_unread_count(unsigned count, const std::string& description) override {
    std::lock_guard hold(lock_);
    unread_counts_.push_back(std::to_string(count) + " " + description);
  }
  void download_if_file(const std::string& address, std::function<void()> not_a_page_for_us) override {
    if (!holds_file_probes) return not_a_page_for_us();
    std::lock_guard hold(lock_);
    file_probes.emplace_back(address, std::move(not_a_page_for_us));
  }
  void navigate(const std::string& to) override { record("navigate " + to); }
  Result<std::string> current_url() const override {
    if (!url) return fail("no page");
    return *url;
  }
  void close() override {
    record("close");
    if (on_close) on_close(*this);
  }
  WindowGeometry geometry() const override {
    std::lock_guard hold(lock_);
    return now_;
  }
  void set_decorated(bool decorated) override { place(decorated ? "decorated" : "undecorated"); }
  void move_to(int x, int y) override { place("move " + std::to_string(x) + "," + std::to_string(y)); }
  void resize_to(unsigned w, unsigned h) override { place("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  void maximize() override { place("maximize"); }
  void set_fullscreen(bool on) override { place(on ? "fullscreen" : "windowed"); }
  void add_event_handler(std::function<void(WindowEvent&)> handler) override {
    std::lock_guard hold(lock_);
    handlers_.push_back(std::move(handler));
  }

  // The desktop's side: an event with the window's state now; the focus coming or going.
  void send(WindowEventKind kind, WindowGeometry now) {
    {
      std::lock_guard hold(lock_);
      now_ = now;
    }
    tell(kind, now);
  }
  void set_focus(bool now) {
    {
      std::lock_guard hold(lock_);
      focused_ = now;
    }
    tell(WindowEventKind::focus_changed, {});
  }
  // The user presses the close button: answers whether a handler kept the window open.
  bool press_close() {
    WindowEvent event{WindowEventKind::close_requested, {}};
    for (auto& handler : handlers_) handler(event);
    return event.prevent_close;
  }
  void set_visible(bool now) {
    std::lock_guard hold(lock_);
    visible_ = now;
  }
  // The handlers hold what made them, which may hold the window: a test lets go of them.
  void forget_handlers() {
    std::lock_guard hold(lock_);
    handlers_.clear();
  }

  // What was asked: showing, hiding, focus, navigation and closing; the place and size; scripts;
  // requests for attention.
  std::vector<std::string> calls() const { return read(calls_); }
  std::vector<std::string> placing() const { return read(placing_); }
  std::vector<std::string> scripts() const { return read(scripts_); }
  std::vector<bool> attention() const { return read(attention_); }
  // The counts shown on the task-list button, each as "<count> <description>".
  std::vector<std::string> unread_counts() const { return read(unread_counts_); }
  void clear_calls() {
    std::lock_guard hold(lock_);
    calls_.clear();
  }

 private:
  template <class T>
  T read(const T& field) const {
    std::lock_guard hold(lock_);
    return field;
  }
  void record(std::string call) {
    std::lock_guard hold(lock_);
    calls_.push_back(std::move(call));
  }
  void place(std::string call) {
    std::lock_guard hold(lock_);
    placing_.push_back(std::move(call));
  }
  void visibility(const char* call, bool now) {
    std::lock_guard hold(lock_);
    calls_.push_back(call);
    visible_ = now;
  }
  // Events come on the test's thread, as on the event loop: the handlers run unlocked.
  void tell(WindowEventKind kind, WindowGeometry now) {
    WindowEvent event{kind, now};
    for (auto& handler : handlers_) handler(event);
  }

  mutable std::mutex lock_;
  WindowGeometry now_;
  bool visible_ = false, focused_ = false;
  std::vector<std::string> calls_, placing_, scripts_;
  std::vector<bool> attention_;
  std::vector<std::string> unread_counts_;
  std::vector<std::function<void(WindowEvent&)>> handlers_;
};

}  // namespace obrin::test_support
