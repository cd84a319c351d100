// A later version of a web view interface, asked of an object the runtime gave: an older runtime
// lacks it, and the program then goes without what that version adds.
#pragma once

#include <windows.h>

#include "platform/windows/com_callback.h"

namespace obrin::windows {

// The object as Interface, or null when it is not one.
template <class Interface>
ComPtr<Interface> later_version(IUnknown* object, REFIID iid) {
  ComPtr<Interface> found;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(found.GetAddressOf())))) found.Reset();
  return found;
}

}  // namespace obrin::windows
