// A kernel handle closed when its owner goes, as unique_fd.h does for Linux descriptors.
#pragma once

#include <windows.h>

#include <memory>

namespace obrin::windows {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace obrin::windows
