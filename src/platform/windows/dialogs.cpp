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
};

}  // namespace

std::shared_ptr<MessageDialogs> make_message_boxes() { return std::make_shared<MessageBoxes>(); }

}  // namespace obrin::windows
