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
#include "platform/windows/hidden_window.h"
#include "platform/windows/wide_text.h"

namespace obrin {
namespace {

using windows::widen;

// Anything but our own tag with a well-formed payload is ignored.
std::optional<LRESULT> receive(const std::function<void(Handover)>& on_handover, UINT message, LPARAM lparam) {
  if (message != WM_COPYDATA) return std::nullopt;
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (!copy || copy->dwData != windows::HANDOVER_TAG || !copy->lpData) return FALSE;
  auto handover = windows::decode_handover({static_cast<const std::uint8_t*>(copy->lpData), copy->cbData});
  if (!handover) return FALSE;
  on_handover(std::move(*handover));
  return TRUE;
}

class Win32Claim final : public SingleInstanceClaim {
 public:
  Win32Claim(HANDLE mutex, std::wstring class_name, std::wstring title, std::function<void(Handover)> on_handover)
      : mutex_(mutex), class_name_(std::move(class_name)), title_(std::move(title)) {
    handler_ = [receiver = std::move(on_handover)](HWND, UINT message, WPARAM, LPARAM lparam) {
      return receive(receiver, message, lparam);
    };
  }

  ~Win32Claim() override {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable()) thread_.join();
    CloseHandle(mutex_);
  }

  // Makes the window on the claim's thread and waits until it exists.
  Result<void> start() {
    std::promise<std::string> made;  // the failure's text; empty once the window exists
    auto made_future = made.get_future();
    try {
      thread_ = std::thread([this, &made] { run(made); });
    } catch (const std::system_error&) {
      return fail("failed to spawn thread");
    }
    if (const std::string error = made_future.get(); !error.empty())
      return fail("cannot create the single-instance window: " + error);
    return {};
  }

 private:
  void run(std::promise<std::string>& made) {
    // A top-level window that is never shown: message-only windows can't be found by name.
    auto window = windows::create_hidden_window(class_name_.c_str(), title_.c_str(), WS_OVERLAPPED, nullptr, &handler_);
    if (!window) {
      made.set_value(window.error());
      return;
    }
    window_ = *window;
    // A copy running elevated still hears a normal later copy's hand-over.
    ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    made.set_value("");
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_CLOSE && message.hwnd == window_) break;
      DispatchMessageW(&message);
    }
    DestroyWindow(window_);
    UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  }

  HANDLE mutex_;
  std::wstring class_name_, title_;
  windows::MessageHandler handler_;  // the window's messages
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
  const DWORD error = GetLastError();
  switch (windows::lock_outcome(mutex, error)) {
    case windows::LockOutcome::failed:
      return fail("cannot create the single-instance lock: " + windows::system_message(error));
    case windows::LockOutcome::running:
      if (mutex) CloseHandle(mutex);
      hand_over(base + L"-sic", base + L"-siw", own);
      return SingleInstanceOutcome{};
    case windows::LockOutcome::claimed:
      break;
  }
  auto claim = std::make_unique<Win32Claim>(mutex, base + L"-sic", base + L"-siw", std::move(on_handover));
  if (auto started = claim->start(); !started) return fail(started.error());
  return SingleInstanceOutcome{std::move(claim)};
}

}  // namespace obrin
