/*
 * Builds the COM objects that tell WebView2 how to create its environment: an options object that
 * holds one custom scheme registration. make_environment_options fills both through their own
 * setters, and the runtime reads them back through the getters, so strings leave as task-memory
 * copies and registrations as counted references. Getters check their out pointers before they
 * write, and setters replace whatever was stored.
 */
#include "platform/windows/webview2_options.h"

#include <string>
#include <vector>

#include "platform/shell.h"

namespace obrin::windows {
namespace {

// Deleted through their own type in Release (see com_callback.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = co_string(text);
  // The string now belongs to the caller. A null from co_string is reported as lack of memory, so
  // it cannot pass for an empty value.
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_out(BOOL flag, BOOL* out) {
  if (!out) return E_POINTER;
  *out = flag;
  return S_OK;
}

// One custom scheme as the runtime sees it: the name is fixed at construction, both flags start
// FALSE and the origin list starts empty.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2CustomSchemeRegistration>(this, IID_ICoreWebView2CustomSchemeRegistration,
                                                                      iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return count_.release(this); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override { return copy_out(scheme_, name); }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override { return copy_out(secure_, value); }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    secure_ = value;
    return S_OK;
  }
  // The caller frees each string and then the array. With no origins the answer is success, count
  // 0 and a null array, without a zero-byte allocation.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    if (!count || !origins) return E_POINTER;
    *count = 0;
    *origins = nullptr;
    if (allowed_.empty()) return S_OK;
    *origins = static_cast<LPWSTR*>(CoTaskMemAlloc(allowed_.size() * sizeof(LPWSTR)));
    if (!*origins) return E_OUTOFMEMORY;
    // The old count is the index and the new one the total: two origins fill slots 0 and 1 and
    // leave count at 2.
    for (const auto& origin : allowed_) (*origins)[(*count)++] = co_string(origin);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    // The new list replaces the old one. Null entries are skipped, so three entries with one null
    // store two, and a null array stores none whatever count says.
    allowed_.clear();
    for (UINT32 i = 0; i < count; ++i)
      if (origins && origins[i]) allowed_.emplace_back(origins[i]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override { return copy_out(authority_, value); }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    authority_ = value;
    return S_OK;
  }

 private:
  friend class ComReferences<SchemeRegistration>;
  // Private, so the object cannot live on the stack or be deleted from outside; ComReferences is a
  // friend because it has to reach this destructor.
  ~SchemeRegistration() = default;
  ComReferences<SchemeRegistration> count_;
  std::wstring scheme_;
  BOOL secure_ = FALSE, authority_ = FALSE;
  std::vector<std::wstring> allowed_;
};

// The scheme registrations belong to the separate version 4 interface, so the object implements
// both. One count_ serves them, and a reference taken through either keeps the whole object alive.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // Each base has its own IUnknown, so the cast must pick the one that fits the interface asked
    // for. IUnknown itself goes through the first base each time, as COM identity needs one stable
    // pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return count_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return count_.release(this); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A std::wstring cannot be assigned a null pointer, so null is stored as an empty string.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy_out(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    return copy_out(single_sign_on_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                         ICoreWebView2CustomSchemeRegistration*** out) override {
    if (!count || !out) return E_POINTER;
    *count = 0;
    *out = nullptr;
    if (schemes_.empty()) return S_OK;
    *out = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (!*out) return E_OUTOFMEMORY;
    for (const auto& scheme : schemes_) {
      // The caller releases every entry it receives, so each needs a reference of its own;
      // otherwise that release would use up the one schemes_ holds.
      scheme->AddRef();
      (*out)[(*count)++] = scheme.Get();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32 count,
                                                         ICoreWebView2CustomSchemeRegistration** schemes) override {
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i)
      if (schemes && schemes[i]) schemes_.emplace_back(schemes[i]);
    return S_OK;
  }

 private:
  friend class ComReferences<EnvironmentOptions>;
  ~EnvironmentOptions() = default;
  ComReferences<EnvironmentOptions> count_;
  // The empty wide literal in front makes the joined version literal wide too, so the target
  // version is set before any setter runs.
  std::wstring arguments_, language_, target_version_ = L"" OBRIN_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

#pragma GCC diagnostic pop

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme;
  scheme.Attach(new SchemeRegistration(widen(LOCAL_PAGE_SCHEME)));
  scheme->put_TreatAsSecure(TRUE);
  scheme->put_HasAuthorityComponent(TRUE);  // obrin://localhost/...: the origin is obrin://localhost

  ComPtr<EnvironmentOptions> options;
  options.Attach(new EnvironmentOptions());
  // The options store the registration in a ComPtr of their own, so it outlives the local scheme
  // when this function returns.
  ICoreWebView2CustomSchemeRegistration* schemes[] = {scheme.Get()};
  options->SetCustomSchemeRegistrations(1, schemes);
  ComPtr<ICoreWebView2EnvironmentOptions> answer = options;  // ambiguous base: through the first
  return answer;
}

}  // namespace obrin::windows
