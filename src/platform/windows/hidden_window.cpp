/*
 * Creates windows whose messages go to a caller's handler. The handler's pointer travels through
 * the creation call into the window's user data, where the shared window procedure finds it for
 * each later message.
 */
#include "platform/windows/hidden_window.h"

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (auto* handler = reinterpret_cast<MessageHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    if (auto answer = (*handler)(window, message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<HWND> create_hidden_window(const wchar_t* class_name, const wchar_t* title, DWORD style, HWND parent,
                                  MessageHandler* handler) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name;
  // An existing class is accepted, so several windows can share a name; each still has its own
  // handler, since that is stored per window.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail(system_message(GetLastError()));
  HWND window = CreateWindowExW(0, class_name, title, style, 0, 0, 0, 0, parent, nullptr, instance, handler);
  if (!window) return fail(system_message(GetLastError()));
  return window;
}

}  // namespace obrin::windows
