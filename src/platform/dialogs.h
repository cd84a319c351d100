// Message boxes of the window shell. The Linux backend is src/platform/linux/gtk_dialogs.cpp.
#pragma once

#include <memory>
#include <string>

namespace obrin {

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // An information box with the text and one OK button, without an owner window. Event-loop
  // thread only; returns when the user has dismissed it.
  virtual void show_info(const std::string& title, const std::string& text) = 0;
};

}  // namespace obrin
