// One copy per user session on Windows: the first copy owns the named mutex identifier + "-sim"
// and a hidden window (class identifier + "-sic", title identifier + "-siw") on a thread of its
// own; a later copy finds that window and sends it its working directory and arguments as a
// data-copy message.
#include "platform/single_instance.h"

#include <windows.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/windows/handover_message.h"
#include "platform/windows/wide_text.h"

namespace obrin {
namespace {

using windows::widen;

struct Listener {
  std::function<void(Handover)> on_handover;
};

LRESULT CALLBACK listener_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_COPYDATA) {
    auto* listener = reinterpret_cast<Listener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // Anything but our own tag with a well-formed payload is ignored.
    if (!listener || !copy || copy->dwData != windows::HANDOVER_TAG || !copy->lpData) return FALSE;
    auto handover = windows::decode_handover({static_cast<const std::uint8_t*>(copy->lpData), copy->cbData});
    if (!handover) return FALSE;
    listener->on_handover(std::move(*handover));
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class Win32Claim final : public SingleInstanceClaim {
 public:
  Win32Claim(HANDLE mutex, std::wstring class_name, std::wstring title, std::function<void(Handover)> on_handover)
      : mutex_(mutex), class_name_(std::move(class_name)), title_(std::move(title)) {
    listener_.on_handover = std::move(on_handover);
  }

  ~Win32Claim() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    CloseHandle(mutex_);
  }

  // Makes the window on the claim's thread and waits until it exists.
  Result<void> start() {
    std::promise<DWORD> made;
    auto made_future = made.get_future();
    try {
      thread_ = std::thread([this, &made] { run(made); });
    } catch (const std::system_error&) {
      return fail("failed to spawn thread");
    }
    if (const DWORD code = made_future.get(); code != 0)
      return fail("cannot create the single-instance window: " + windows::system_message(code));
    return {};
  }

 private:
  void run(std::promise<DWORD>& made) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = listener_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = class_name_.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      made.set_value(GetLastError());
      return;
    }
    // A top-level window that is never shown: message-only windows can't be found by name.
    window_ = CreateWindowExW(0, class_name_.c_str(), title_.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              instance, &listener_);
    if (!window_) {
      made.set_value(GetLastError());
      return;
    }
    made.set_value(0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_CLOSE && message.hwnd == window_) break;
      DispatchMessageW(&message);
    }
    DestroyWindow(window_);
    UnregisterClassW(class_name_.c_str(), instance);
  }

  HANDLE mutex_;
  std::wstring class_name_, title_;
  Listener listener_;
  HWND window_ = nullptr;
  std::thread thread_;
};

void hand_over(const std::wstring& class_name, const std::wstring& title, const Handover& own) {
  HWND window = nullptr;
  for (int attempt = 0; attempt < windows::HANDOVER_LOOKUPS; ++attempt) {
    window = FindWindowW(class_name.c_str(), title.c_str());
    if (window) break;
    Sleep(windows::HANDOVER_LOOKUP_PAUSE_MS);
  }
  if (!window) return;  // the first copy is going away or still starting: nothing to do
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  AllowSetForegroundWindow(pid);
  const std::string data = windows::encode_handover(own);
  COPYDATASTRUCT copy{};
  copy.dwData = windows::HANDOVER_TAG;
  copy.cbData = static_cast<DWORD>(data.size());
  copy.lpData = const_cast<char*>(data.data());
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                      windows::HANDOVER_SEND_LIMIT_MS, &answer);
}

}  // namespace

Result<SingleInstanceOutcome> claim_single_instance(const std::string& identifier, const Handover& own,
                                                    std::function<void(Handover)> on_handover) {
  const std::wstring base = widen(identifier);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, (base + L"-sim").c_str());
  if (!mutex) return fail("cannot create the single-instance lock: " + windows::system_message(GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    hand_over(base + L"-sic", base + L"-siw", own);
    return SingleInstanceOutcome{};
  }
  auto claim = std::make_unique<Win32Claim>(mutex, base + L"-sic", base + L"-siw", std::move(on_handover));
  if (auto started = claim->start(); !started) return fail(started.error());
  return SingleInstanceOutcome{std::move(claim)};
}

}  // namespace obrin
