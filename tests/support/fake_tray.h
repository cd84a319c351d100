// The test kit's tray: menu items as the platform keeps them, an icon that records the unread
// mark, and a factory that keeps what it made and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"

namespace obrin::test_support {

class FakeMenuItem final : public MenuItem {
 public:
  explicit FakeMenuItem(MenuItemSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  MenuItemKind kind() const override { return spec_.kind; }
  std::string text() const override {
    std::lock_guard hold(lock_);
    return spec_.text;
  }
  // Renaming may come from any thread: the test learns which.
  void set_text(const std::string& text) override {
    std::lock_guard hold(lock_);
    spec_.text = text;
    renamed_on = std::this_thread::get_id();
  }
  bool enabled() const override { return spec_.enabled; }
  void set_enabled(bool enabled) override { spec_.enabled = enabled; }
  Result<bool> ticked() const override {
    if (tick_unreadable || spec_.kind != MenuItemKind::tick) return fail("no tick");
    return spec_.ticked;
  }
  void set_ticked(bool ticked) override { spec_.ticked = ticked; }
  // What the platform does when the user chooses the item: the tick flips first.
  void flip() { spec_.ticked = !spec_.ticked; }

  bool tick_unreadable = false;  // ticked() fails, as a platform's may
  std::thread::id renamed_on;

 private:
  mutable std::mutex lock_;
  MenuItemSpec spec_;
};

class FakeIcon final : public TrayIcon {
 public:
  bool shown_by_desktop() const override { return shown; }
  void remove() override { removed = true; }
  void set_attention(unsigned count, const std::string& tooltip) override {
    attention.push_back(std::to_string(count) + " " + tooltip);
  }
  bool shown = true, removed = false;
  std::vector<std::string> attention;  // each call: "count tooltip"
};

class FakeTrayFactory final : public TrayFactory {
 public:
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    if (spec.id == fail_item) return fail("cannot make the item " + spec.id);
    auto item = std::make_shared<FakeMenuItem>(std::move(spec));
    created.push_back(item);
    return item;
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override {
    if (fail_icon) return fail("no notification area");
    tray = std::move(spec);
    icon = std::make_shared<FakeIcon>();
    return icon;
  }
  std::shared_ptr<FakeMenuItem> item(const std::string& id) const {
    for (auto& made : created)
      if (made->id() == id) return made;
    return nullptr;
  }
  std::vector<std::shared_ptr<FakeMenuItem>> created;
  std::optional<TraySpec> tray;
  std::shared_ptr<FakeIcon> icon;
  std::string fail_item = "-";  // the id of an item that cannot be made
  bool fail_icon = false;
};

}  // namespace obrin::test_support
