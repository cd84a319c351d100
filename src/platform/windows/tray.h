// The notification-area icon on Windows (Shell_NotifyIconW) with the program's icon resource
// 32512 and a popup menu. Everything here runs on the event-loop thread, which owns the icon's
// hidden window; the window shell hands its TrayFactory calls to make_tray_menu_item and make_tray_icon.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace obrin::windows {

// A menu item that is only its record, for a backend that builds its menu from the items each
// time the menu opens.
class RecordedMenuItem : public MenuItem {
 public:
  explicit RecordedMenuItem(MenuItemSpec spec) : spec_(std::move(spec)) {}
  const std::string& id() const override { return spec_.id; }
  MenuItemKind kind() const override { return spec_.kind; }
  std::string text() const override { return spec_.text; }
  void set_text(const std::string& text) override { spec_.text = text; }
  bool enabled() const override { return spec_.enabled; }
  void set_enabled(bool enabled) override { spec_.enabled = enabled; }
  Result<bool> ticked() const override {
    if (spec_.kind != MenuItemKind::tick) return fail("the menu item " + spec_.id + " has no tick");
    return spec_.ticked;
  }
  void set_ticked(bool ticked) override {
    if (spec_.kind == MenuItemKind::tick) spec_.ticked = ticked;
  }

 private:
  MenuItemSpec spec_;
};

inline constexpr int PROGRAM_ICON_RESOURCE = 32512;

// A menu choice comes back as this command plus the item's place in the list.
inline constexpr UINT FIRST_MENU_COMMAND = 1;
// The popup menu as it opens, built from the items as they are now; the caller destroys it.
HMENU build_popup_menu(const std::vector<std::shared_ptr<MenuItem>>& items);

// The program's icon at the size of a system metric (SM_CXSMICON: the notification area and a
// title bar; SM_CXICON: Alt+Tab), taken from the icon file's own image of that size, so that it
// stays sharp at every scale. Shared: the system owns it.
HICON program_icon(int size_metric);
// The program's icon at the notification area's size with the unread mark drawn over it (the
// tray's marked icon, and the taskbar button's overlay); null when the icon cannot be read. The
// caller destroys it.
HICON make_marked_icon();

// The message the notification area sends to the icon's window; lParam is the mouse message.
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 2;

// The notification area's entry point; tests give one that refuses, as a busy taskbar does.
using NotifyIconFunction = BOOL (*)(DWORD message, PNOTIFYICONDATAW data);

// An icon that the notification area refuses (at sign-in Explorer may not be ready when the
// program starts with --autostart) is given again every ADD_RETRY_INTERVAL_MS for a while, and
// whenever a taskbar is made; meanwhile the icon counts as shown, so that closing the window
// still hides it: on Windows the icon comes, and a second start shows the window anyway.
inline constexpr UINT ADD_RETRY_INTERVAL_MS = 1000;
inline constexpr unsigned ADD_RETRIES = 300;

// The tray's two makers, named as the Linux backend's are; the window shell's TrayFactory calls
// hand on to them.
Result<std::shared_ptr<MenuItem>> make_tray_menu_item(MenuItemSpec spec);
Result<std::shared_ptr<TrayIcon>> make_tray_icon(TraySpec spec, NotifyIconFunction notify = nullptr);

// A page's notification shown as the icon's balloon. The notification area shows one balloon of an
// icon at a time: a new one takes the place of the one shown.
struct Balloon {
  std::string title, body;        // the page's own texts: cut to the balloon's fields, never read as markup
  std::function<void()> clicked;  // the user clicked it
  std::function<void()> closed;   // it went away unclicked: timed out, dismissed, replaced or withdrawn
};

// The balloon's fields hold this many characters, their terminator included.
inline constexpr std::size_t BALLOON_TITLE_CAPACITY = 64, BALLOON_TEXT_CAPACITY = 256;

// A page's text for a balloon field of this capacity: control and direction-changing characters
// become spaces (a line break stays), and a text too long is cut at a whole character with "…".
std::wstring balloon_text(const std::string& text, std::size_t capacity);

// Shows the balloon over an icon made by make_tray_icon: a number for withdraw_balloon, 0 when the
// notification area does not show the icon (the caller then shows the notification its own way).
unsigned show_balloon(TrayIcon& icon, Balloon balloon);
// Takes the balloon away if it is still the one shown (the page closed its notification).
void withdraw_balloon(TrayIcon& icon, unsigned number);

// A second line of the icon's tip under what set_attention gave (the downloads' progress); ""
// takes it away.
void set_tip_note(TrayIcon& icon, const std::string& note);

// The hidden window behind an icon made by make_tray_icon, for tests that play the notification area.
HWND tray_window(const TrayIcon& icon);

}  // namespace obrin::windows
