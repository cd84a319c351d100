// Message boxes of the window shell (linux/dialogs.cpp, windows/dialogs.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace obrin {

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // Shows an information box with the text and one OK button, without an owner window, and
  // returns at once: a box never holds the event loop, so the program can still quit while one
  // is open. `dismissed` runs once, on any thread, when the user has closed the box. Event-loop
  // thread only.
  virtual void show_info(const std::string& title, const std::string& text, std::function<void()> dismissed) = 0;
  // Asks a question with two buttons of these texts, in the same way: returns at once, and
  // `answered` runs once, on any thread, true for the first button; Escape or the close button
  // answer the second.
  virtual void ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no,
                   std::function<void(bool yes)> answered) = 0;
};

}  // namespace obrin
