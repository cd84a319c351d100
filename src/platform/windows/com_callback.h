// COM objects for the web view's callbacks: each of its handler interfaces has one Invoke
// method, here forwarded to a std::function. Also the web view's strings, which the caller frees.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/windows/wide_text.h"

namespace obrin::windows {

using Microsoft::WRL::ComPtr;

// COM objects end in their own Release, through their own type: the interfaces' destructors are
// never used, so their not being virtual does no harm.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting for this program's COM objects: the last Release deletes the object
// through its own type (Self befriends this class when its destructor is private).
template <class Self>
class ComReferences {
 public:
  ULONG add_reference() { return ++references_; }
  ULONG release(Self* self) {
    const ULONG left = --references_;
    if (left == 0) delete self;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// QueryInterface of an object that offers one interface besides IUnknown.
template <class Interface>
HRESULT query_one_interface(Interface* self, const IID& offered, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, offered)) {
    *object = self;
    self->AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

template <class Interface, const IID& Iid, class Invoke = decltype(&Interface::Invoke)>
class ComCallback;

template <class Interface, const IID& Iid, class Owner, class... Args>
class ComCallback<Interface, Iid, HRESULT (STDMETHODCALLTYPE Owner::*)(Args...)> final : public Interface {
 public:
  explicit ComCallback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<Interface>(this, Iid, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

 private:
  friend class ComReferences<ComCallback>;
  ~ComCallback() = default;
  std::function<HRESULT(Args...)> function_;
  ComReferences<ComCallback> references_;
};

#pragma GCC diagnostic pop

// Each row registers one handler, or a set of them, with the runtime: the first it refuses is
// the answer, and the rows after it are not asked for.
inline HRESULT register_in_turn(std::initializer_list<std::function<HRESULT()>> rows) {
  for (const auto& row : rows)
    if (const HRESULT registered = row(); FAILED(registered)) return registered;
  return S_OK;
}

// A new callback object, owned by the answer: callback<ICoreWebView2..., IID_ICoreWebView2...>(f).
template <class Interface, const IID& Iid, class Function>
ComPtr<Interface> callback(Function function) {
  ComPtr<Interface> object;
  object.Attach(new ComCallback<Interface, Iid>(std::move(function)));
  return object;
}

// Takes a string the web view allocated with CoTaskMemAlloc: its UTF-8 text, and frees it.
inline std::string take_co_string(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// A text property of a web view object (get_Uri, get_Name…): its UTF-8 text, "" when the object
// has none to give.
template <class Object>
std::string read_text(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((object->*get)(&value))) {
    CoTaskMemFree(value);
    return "";
  }
  return take_co_string(value);
}

// A copy for the web view to free with CoTaskMemFree.
inline LPWSTR co_string(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

}  // namespace obrin::windows
