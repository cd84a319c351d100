// A window that is never shown and only receives messages: the event loop's wake-ups, the tray
// icon's mouse and menu messages, the single-instance hand-over. Its messages go to a handler
// that the owner keeps alive for as long as the window exists.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "common/result.h"

namespace obrin::windows {

// The answer to a message, or none for the system's default handling.
using MessageHandler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// Registers the class (once per process; a second registration of the same name is fine) and
// makes the window on the calling thread, which then receives its messages. parent is
// HWND_MESSAGE for a message-only window, or nullptr for a top-level one (findable by name, and
// able to take the foreground). Fails with the system's message.
Result<HWND> create_hidden_window(const wchar_t* class_name, const wchar_t* title, DWORD style, HWND parent,
                                  MessageHandler* handler);

}  // namespace obrin::windows
