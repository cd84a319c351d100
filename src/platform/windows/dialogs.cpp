#include "platform/windows/dialogs.h"

#include <windows.h>

#include <thread>

#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

class MessageBoxes final : public MessageDialogs {
 public:
  // The box runs its own message loop on a thread of its own, so that the event loop never waits
  // in it: an exit request (the tray's "Выход", the end of the session) ends the program at once.
  void show_info(const std::string& title, const std::string& text, std::function<void()> dismissed) override {
    std::thread([title = widen(title), text = widen(text), dismissed = std::move(dismissed)] {
      MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
      dismissed();
    }).detach();
  }

  // The system's Yes and No buttons, given our texts as the box opens (their own are in the
  // system's language).
  void ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no,
           std::function<void(bool yes)> answered) override {
    std::thread([title = widen(title), text = widen(text), yes = widen(yes), no = widen(no),
                 answered = std::move(answered)] {
      thread_local const std::wstring* labels[2] = {};
      labels[0] = &yes;
      labels[1] = &no;
      HHOOK hook = SetWindowsHookExW(
          WH_CBT,
          [](int code, WPARAM wparam, LPARAM lparam) -> LRESULT {
            if (code == HCBT_ACTIVATE) {
              const HWND box = reinterpret_cast<HWND>(wparam);
              if (labels[0]) SetDlgItemTextW(box, IDYES, labels[0]->c_str());
              if (labels[1]) SetDlgItemTextW(box, IDNO, labels[1]->c_str());
            }
            return CallNextHookEx(nullptr, code, wparam, lparam);
          },
          nullptr, GetCurrentThreadId());
      const int chosen =
          MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND | MB_TOPMOST);
      if (hook) UnhookWindowsHookEx(hook);
      labels[0] = labels[1] = nullptr;
      answered(chosen == IDYES);
    }).detach();
  }
};

}  // namespace

std::shared_ptr<MessageDialogs> make_message_boxes() { return std::make_shared<MessageBoxes>(); }

}  // namespace obrin::windows
