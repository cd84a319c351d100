// The notification-area icon and its menu. The Linux backend shows it through the desktop's
// status-item protocol on the session bus; the Windows backend through the notification area. Every call here is for
// the event-loop thread unless it says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace obrin {

enum class MenuItemKind { plain, tick, separator };

struct MenuItemSpec {
  std::string id;  // empty for separators
  MenuItemKind kind = MenuItemKind::plain;
  std::string text;
  bool enabled = true;
  bool ticked = false;  // tick items only
};

// One item of the tray menu. A tick item flips its own tick when the user chooses it, before
// the menu-event handler hears of the choice.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual MenuItemKind kind() const = 0;
  virtual std::string text() const = 0;
  virtual void set_text(const std::string& text) = 0;
  virtual bool enabled() const = 0;
  virtual void set_enabled(bool enabled) = 0;
  // Fails for an item that has no tick.
  virtual Result<bool> ticked() const = 0;
  virtual void set_ticked(bool ticked) = 0;
};

enum class TrayMouseEventKind { click, double_click, enter, move, leave };
enum class TrayMouseButton { left, right, middle };
enum class TrayButtonState { down, up };

struct TrayIconEvent {
  TrayMouseEventKind kind = TrayMouseEventKind::click;
  TrayMouseButton button = TrayMouseButton::left;
  TrayButtonState state = TrayButtonState::up;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<std::shared_ptr<MenuItem>> menu;  // in order, separators included
  bool menu_on_left_click = false;
  bool menu_on_right_click = true;
  bool with_default_icon = true;  // the program's own icon; none when the program has none
  // Both run on the event-loop thread.
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// The icon in the notification area; it stays there until removed or the program ends.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Whether a notification area shows the icon now. Without one, nothing on the desktop can
  // bring a hidden window back. Any thread.
  virtual bool shown_by_desktop() const = 0;
  // Takes the icon off the desktop; used on the way out.
  virtual void remove() = 0;
  // The unread mark: with a count, the icon carries the mark and the tooltip says how many
  // (the text comes from above); 0 takes the mark away and sets the tooltip back.
  virtual void set_attention(unsigned count, const std::string& tooltip) = 0;
};

// What a backend offers to build a tray.
class TrayFactory {
 public:
  virtual ~TrayFactory() = default;
  virtual Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) = 0;
  virtual Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) = 0;
};

}  // namespace obrin
