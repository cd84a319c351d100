#include "platform/windows/tray.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/unread_dot.h"
#include "platform/windows/hidden_window.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

constexpr const wchar_t* CLASS_NAME = L"chat.obrin.client-tray";
constexpr UINT_PTR ADD_RETRY_TIMER = 1;

}  // namespace

HICON program_icon(int size_metric) {
  const int size = GetSystemMetrics(size_metric);
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE), IMAGE_ICON,
                                       size, size, LR_SHARED));
}

HICON make_marked_icon() {
  const int size = GetSystemMetrics(SM_CXSMICON);
  auto* base = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE),
                                             IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  if (!base) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down, as draw_unread_dot walks the rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HICON marked = nullptr;
  if (colour && bits) {
    // Drawn into a cleared 32-bit bitmap, an icon with an alpha channel keeps it; the pixels are
    // then 0xAARRGGBB with the colours premultiplied, which the dot wants straight.
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, colour);
    DrawIconEx(memory, 0, 0, base, size, size, 0, nullptr, DI_NORMAL);
    GdiFlush();
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < size * size; ++i) {
      const std::uint32_t alpha = pixels[i] >> 24;
      if (alpha == 0 || alpha == 255) continue;
      std::uint32_t straight = alpha << 24;
      for (int shift : {16, 8, 0})
        straight |= std::min<std::uint32_t>(255, ((pixels[i] >> shift) & 0xff) * 255 / alpha) << shift;
      pixels[i] = straight;
    }
    draw_unread_dot(pixels, size, size);
    SelectObject(memory, old);
    DeleteDC(memory);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);  // the alpha channel decides, not the mask
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    marked = CreateIconIndirect(&parts);
    if (mask) DeleteObject(mask);
  }
  if (colour) DeleteObject(colour);
  ReleaseDC(nullptr, screen);
  DestroyIcon(base);
  return marked;
}

std::wstring balloon_text(const std::string& text, std::size_t capacity) {
  std::wstring fitted = widen(text);
  for (wchar_t& c : fitted) {
    const bool control = (c < 0x20 && c != L'\n') || (c >= 0x7f && c <= 0x9f);
    const bool direction = c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    if (control || direction) c = L' ';
  }
  if (capacity == 0) return {};
  if (fitted.size() <= capacity - 1) return fitted;
  fitted.resize(capacity >= 2 ? capacity - 2 : 0);
  if (!fitted.empty() && IS_HIGH_SURROGATE(fitted.back())) fitted.pop_back();  // half a character
  if (capacity >= 2) fitted += L'\u2026';
  return fitted;
}

namespace {

class Win32TrayIcon final : public TrayIcon {
 public:
  Win32TrayIcon(TraySpec spec, NotifyIconFunction notify)
      : spec_(std::move(spec)), tip_(spec_.tooltip), notify_(notify ? notify : Shell_NotifyIconW) {}
  ~Win32TrayIcon() override {
    remove();
    if (window_) DestroyWindow(window_);
    if (marked_icon_) DestroyIcon(marked_icon_);
  }
  Win32TrayIcon(const Win32TrayIcon&) = delete;
  Win32TrayIcon& operator=(const Win32TrayIcon&) = delete;

  Result<void> create() {
    handler_ = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) { return handle(message, wparam, lparam); };
    // A top-level hidden window: the popup menu needs one that can take the foreground.
    auto window = create_hidden_window(CLASS_NAME, L"", WS_POPUP, nullptr, &handler_);
    if (!window) return fail("cannot create the tray icon: " + window.error());
    window_ = *window;
    taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    add();  // without a notification area now, the icon comes when the taskbar does
    return {};
  }

  bool shown_by_desktop() const override { return shown_.load() || retrying_.load(); }

  void remove() override {
    retrying_ = false;
    if (window_) KillTimer(window_, ADD_RETRY_TIMER);
    if (!shown_.exchange(false)) return;
    NOTIFYICONDATAW data = base_data();
    notify_(NIM_DELETE, &data);
  }

  // The icon is replaced with the marked one, and the tip says how many.
  void set_attention(unsigned count, const std::string& tooltip) override {
    marked_ = count > 0 && spec_.with_default_icon;
    tip_ = tooltip;
    if (marked_ && !marked_icon_) marked_icon_ = make_marked_icon();
    if (!shown_) return;  // the next add() shows them
    NOTIFYICONDATAW data = base_data();
    describe(data);
    notify_(NIM_MODIFY, &data);
  }

  HWND window() const { return window_; }

  void set_note(const std::string& note) {
    if (note == note_) return;
    note_ = note;
    if (!shown_) return;
    NOTIFYICONDATAW data = base_data();
    describe(data);
    notify_(NIM_MODIFY, &data);
  }

  // The balloon takes the place of the one shown; that one counts as closed.
  unsigned show_balloon(Balloon balloon) {
    if (!shown_) return 0;
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    // An empty text would take the balloon away instead of showing it.
    const bool bodyless = balloon.body.empty();
    const std::wstring info_title =
        bodyless ? std::wstring() : balloon_text(balloon.title, std::size(data.szInfoTitle));
    std::wstring info = balloon_text(bodyless ? balloon.title : balloon.body, std::size(data.szInfo));
    if (info.empty()) info = L" ";
    info_title.copy(data.szInfoTitle, info_title.size());
    info.copy(data.szInfo, info.size());
    data.dwInfoFlags = NIIF_RESPECT_QUIET_TIME;
    if (spec_.with_default_icon && (data.hBalloonIcon = program_icon(SM_CXICON)))
      data.dwInfoFlags |= NIIF_USER | NIIF_LARGE_ICON;
    if (!notify_(NIM_MODIFY, &data)) return 0;
    Balloon replaced = std::exchange(balloon_, std::move(balloon));
    balloon_number_ = ++last_balloon_;
    if (replaced.closed) replaced.closed();
    return balloon_number_;
  }

  void withdraw_balloon(unsigned number) {
    if (number == 0 || number != balloon_number_) return;
    balloon_ = {};
    balloon_number_ = 0;
    if (!shown_) return;
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;  // an empty text takes the balloon away
    notify_(NIM_MODIFY, &data);
  }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = 1;
    return data;
  }

  // The icon (marked or not) and the tip as they are now.
  void describe(NOTIFYICONDATAW& data) const {
    data.uFlags |= NIF_TIP;
    if (spec_.with_default_icon) {
      data.hIcon = marked_ && marked_icon_ ? marked_icon_ : program_icon(SM_CXSMICON);
      if (data.hIcon) data.uFlags |= NIF_ICON;
    }
    const std::wstring tip = widen(note_.empty() ? tip_ : tip_ + "\n" + note_).substr(0, std::size(data.szTip) - 1);
    tip.copy(data.szTip, tip.size());
  }

  void add() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE;
    data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
    describe(data);
    shown_ = notify_(NIM_ADD, &data) != FALSE;
    if (shown_) {
      retrying_ = false;
      KillTimer(window_, ADD_RETRY_TIMER);
    } else if (!retrying_) {
      retrying_ = true;
      retries_left_ = ADD_RETRIES;
      SetTimer(window_, ADD_RETRY_TIMER, ADD_RETRY_INTERVAL_MS, nullptr);
    }
  }

  void retry_add() {
    if (shown_ || retries_left_ == 0) {
      KillTimer(window_, ADD_RETRY_TIMER);  // the next taskbar made will ask for it again
      return;
    }
    --retries_left_;
    add();
  }

  void icon_event(TrayMouseEventKind kind, TrayMouseButton button, TrayButtonState state) {
    if (spec_.on_icon_event) spec_.on_icon_event(TrayIconEvent{kind, button, state});
  }

  void mouse(UINT message) {
    using K = TrayMouseEventKind;
    using B = TrayMouseButton;
    using S = TrayButtonState;
    switch (message) {
      case WM_LBUTTONDOWN:
        icon_event(K::click, B::left, S::down);
        break;
      case WM_LBUTTONUP:
        icon_event(K::click, B::left, S::up);
        if (spec_.menu_on_left_click) show_menu();
        break;
      case WM_RBUTTONDOWN:
        icon_event(K::click, B::right, S::down);
        break;
      case WM_RBUTTONUP:
        icon_event(K::click, B::right, S::up);
        if (spec_.menu_on_right_click) show_menu();
        break;
      case WM_MBUTTONDOWN:
        icon_event(K::click, B::middle, S::down);
        break;
      case WM_MBUTTONUP:
        icon_event(K::click, B::middle, S::up);
        break;
      case WM_LBUTTONDBLCLK:
        icon_event(K::double_click, B::left, S::up);
        break;
      case WM_RBUTTONDBLCLK:
        icon_event(K::double_click, B::right, S::up);
        break;
      case WM_MOUSEMOVE:
        icon_event(K::move, B::left, S::up);
        break;
      default:
        break;
    }
  }

  // The menu is built afresh from the items each time, so texts and ticks are always current.
  // The choice comes back as WM_COMMAND with the item's place in the list.
  void show_menu() {
    HMENU menu = build_popup_menu(spec_.menu);
    if (!menu) return;
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
    DestroyMenu(menu);
  }

  void command(UINT number) {
    if (number < FIRST_MENU_COMMAND || number - FIRST_MENU_COMMAND >= spec_.menu.size()) return;
    const auto item = spec_.menu[number - FIRST_MENU_COMMAND];  // kept alive through the handler
    if (item->kind() == MenuItemKind::separator || !item->enabled()) return;
    if (item->kind() == MenuItemKind::tick) {
      if (auto ticked = item->ticked()) item->set_ticked(!*ticked);
    }
    if (spec_.on_menu_event) spec_.on_menu_event(item->id());
  }

  // The balloon shown went away: clicked, or not.
  void balloon_ended(bool clicked) {
    Balloon ended = std::exchange(balloon_, {});
    balloon_number_ = 0;
    if (clicked && ended.clicked) ended.clicked();
    if (!clicked && ended.closed) ended.closed();
  }

  std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TRAY_CALLBACK_MESSAGE) {
      const UINT event = LOWORD(lparam);
      if (event == NIN_BALLOONUSERCLICK)
        balloon_ended(true);
      else if (event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE)
        balloon_ended(false);
      else
        mouse(event);
      return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      command(LOWORD(wparam));
      return 0;
    }
    if (message == WM_TIMER && wparam == ADD_RETRY_TIMER) {
      retry_add();
      return 0;
    }
    if (message == taskbar_created_ && message != 0) {
      shown_ = false;
      balloon_ended(false);  // it went with the old taskbar
      add();                 // Explorer restarted: the icon must be given again
      return 0;
    }
    return std::nullopt;
  }

  TraySpec spec_;
  std::string tip_;
  std::string note_;  // the tip's second line
  bool marked_ = false;
  HICON marked_icon_ = nullptr;  // made at the first mark, kept until the icon goes
  MessageHandler handler_;       // the window's messages
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  NotifyIconFunction notify_;
  std::atomic<bool> shown_{false};
  std::atomic<bool> retrying_{false};  // the notification area refused the icon; it is given again
  unsigned retries_left_ = 0;
  Balloon balloon_;              // the one shown now, if any
  unsigned balloon_number_ = 0;  // its number, 0 for none
  unsigned last_balloon_ = 0;
};

}  // namespace

HMENU build_popup_menu(const std::vector<std::shared_ptr<MenuItem>>& items) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = *items[i];
    if (item.kind() == MenuItemKind::separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.enabled() ? MF_ENABLED : MF_GRAYED);
    if (auto ticked = item.ticked(); ticked && *ticked) flags |= MF_CHECKED;
    AppendMenuW(menu, flags, FIRST_MENU_COMMAND + i, widen(item.text()).c_str());
  }
  return menu;
}

Result<std::shared_ptr<MenuItem>> make_tray_menu_item(MenuItemSpec spec) {
  return std::shared_ptr<MenuItem>(std::make_shared<RecordedMenuItem>(std::move(spec)));
}

Result<std::shared_ptr<TrayIcon>> make_tray_icon(TraySpec spec, NotifyIconFunction notify) {
  auto icon = std::make_shared<Win32TrayIcon>(std::move(spec), notify);
  if (auto made = icon->create(); !made) return fail(made.error());
  return std::shared_ptr<TrayIcon>(icon);
}

unsigned show_balloon(TrayIcon& icon, Balloon balloon) {
  auto* own = dynamic_cast<Win32TrayIcon*>(&icon);
  return own ? own->show_balloon(std::move(balloon)) : 0;
}

void withdraw_balloon(TrayIcon& icon, unsigned number) {
  if (auto* own = dynamic_cast<Win32TrayIcon*>(&icon)) own->withdraw_balloon(number);
}

void set_tip_note(TrayIcon& icon, const std::string& note) {
  if (auto* own = dynamic_cast<Win32TrayIcon*>(&icon)) own->set_note(note);
}

HWND tray_window(const TrayIcon& icon) {
  const auto* own = dynamic_cast<const Win32TrayIcon*>(&icon);
  return own ? own->window() : nullptr;
}

}  // namespace obrin::windows
