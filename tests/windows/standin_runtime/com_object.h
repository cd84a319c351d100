// What each of the stand-in's COM objects is made of: its reference count, its out-parameters
// answered as the interface description asks (E_POINTER for a null one), and the handlers of
// its events.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <map>
#include <string>

#include "platform/windows/wide_text.h"
#include "standin.h"

namespace standin {

using obrin::windows::co_string;
using obrin::windows::ComReferences;
using obrin::windows::query_one_interface;
using obrin::windows::widen;

// AddRef and Release of a class that deletes itself at the last reference; its destructor stays
// private.
#define STANDIN_REFERENCES(Self)                                                    \
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); } \
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }  \
                                                                                    \
 private:                                                                           \
  friend class ComReferences<Self>;                                                 \
  ComReferences<Self> references_;                                                  \
                                                                                    \
 public:

inline constexpr HRESULT INVALID_STATE = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// A copy the caller frees with CoTaskMemFree.
inline HRESULT out_text(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = co_string(value);
  return S_OK;
}

template <class Value>
HRESULT out_value(Value value, Value* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

inline HRESULT out_flag(BOOL value, BOOL* out) { return out_value(value, out); }

// The handlers of one event, in the order they were added.
template <class Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    list_.emplace(++last_, handler);
    token->value = last_;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    list_.erase(token.value);
    return S_OK;
  }
  template <class... Args>
  void fire(Args... args) {
    auto copy = list_;  // a handler may remove itself
    for (auto& [token, handler] : copy) handler->Invoke(args...);
  }

 private:
  std::map<INT64, ComPtr<Handler>> list_;
  INT64 last_ = 0;
};

}  // namespace standin
