// On Windows the menu is the popup menu built from the items as it opens, read back with the
// menu calls; a choice is the command message the menu sends to the icon's window.
#include "contract/tray_backend.h"

#include <windows.h>

#include "platform/windows/tray.h"
#include "platform/windows/wide_text.h"

namespace obrin::contract {
namespace {

// Holds no state: both calls pass the spec straight to the platform's own makers, so tests get the
// real items and icons.
class Win32TrayMakers final : public TrayFactory {
 public:
  Result<std::shared_ptr<MenuItem>> create_menu_item(MenuItemSpec spec) override {
    return windows::make_tray_menu_item(std::move(spec));
  }
  Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec) override {
    return windows::make_tray_icon(std::move(spec));
  }
};

class Win32Tray final : public TrayUnderTest {
 public:
  TrayFactory& factory() override { return makers_; }

  Result<void> show(TraySpec spec) override {
    // Copied before the spec is moved away on the next line; menu() builds from this list, which
    // shares its items with the icon.
    items_ = spec.menu;
    auto icon = windows::make_tray_icon(std::move(spec));
    if (!icon) return fail(icon.error());
    icon_ = *icon;
    return {};
  }

  // Builds a fresh popup at each call, so the records show the items as they are now; nullopt
  // means that no menu was built.
  std::optional<std::vector<MenuRecord>> menu() override {
    HMENU menu = windows::build_popup_menu(items_);
    if (!menu) return std::nullopt;
    std::vector<MenuRecord> records;
    for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
      wchar_t text[256] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
      info.dwTypeData = text;
      // Set anew for each item, since the call overwrites it with the text's length; a longer
      // label is cut to fit.
      info.cch = 255;
      if (!GetMenuItemInfoW(menu, i, TRUE, &info)) break;
      MenuRecord record;
      record.separator = info.fType & MFT_SEPARATOR;
      if (!record.separator) {
        record.text = windows::narrow(text);
        record.enabled = !(info.fState & MFS_DISABLED);
        record.ticked = info.fState & MFS_CHECKED;
      }
      records.push_back(record);
    }
    // No window owns this popup, so it must be freed here, also after a break above.
    DestroyMenu(menu);
    return records;
  }

  // Needs a successful show() first, since icon_ is dereferenced. Place 2 sends FIRST_MENU_COMMAND
  // + 2, and SendMessageW returns only once the window has handled it.
  void choose(std::size_t place) override {
    SendMessageW(windows::tray_window(*icon_), WM_COMMAND, MAKEWPARAM(windows::FIRST_MENU_COMMAND + place, 0), 0);
  }

 private:
  Win32TrayMakers makers_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::shared_ptr<TrayIcon> icon_;
};

}  // namespace

std::unique_ptr<TrayUnderTest> make_tray_under_test() { return std::make_unique<Win32Tray>(); }

}  // namespace obrin::contract
