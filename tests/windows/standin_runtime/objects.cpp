// The web view's objects as the stand-in gives them: an environment, controllers, views and
// their settings, and the argument objects of the events it fires. What the program does not
// use answers E_NOTIMPL. A navigation commits once its NavigationStarting handlers let it, and
// a page of the program's own scheme is fetched through its web resource handlers, as the
// runtime does; a failed browser process leaves the environment and its views unusable.
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <memory>

#include "com_object.h"
#include "roads.h"
#include "standin.h"

namespace standin {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through their own types only

namespace {

// "*" stands for any run of characters, as in the runtime's filters.
bool matches(const std::wstring& pattern, const std::wstring& text) {
  // PathMatchSpecW takes the text first and the pattern second, the reverse of this function's own
  // order. It ignores case, and in the pattern a "?" stands for one character as well as "*" for a
  // run: "x:*" accepts "x:page" and "X:page".
  return PathMatchSpecW(text.c_str(), pattern.c_str()) != FALSE;
}

}  // namespace

class Environment;

// Each setting the program gives is recorded as {"setting", view, name, 0/1}.
class Settings final : public ICoreWebView2Settings4 {
 public:
  // The owner is the id of the view that holds these settings; it serves only as the second field
  // of what is recorded.
  explicit Settings(std::string owner) : owner_(std::move(owner)) {}
  // Each later version of the settings interface derives from the one before, so a single pointer
  // to the newest serves every version asked for. A version added to the class needs its IID added
  // to this test too, or callers cannot reach it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2Settings) ||
        IsEqualIID(iid, IID_ICoreWebView2Settings2) || IsEqualIID(iid, IID_ICoreWebView2Settings3) ||
        IsEqualIID(iid, IID_ICoreWebView2Settings4)) {
      *object = static_cast<ICoreWebView2Settings4*>(this);
      // The pointer given out is a reference the caller owns and must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    // The out pointer is cleared before the refusal, as COM asks, so a caller that looks only at
    // the pointer does not use a stale one.
    return E_NOINTERFACE;
  }
  STANDIN_REFERENCES(Settings)

  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override { return out_flag(web_messages_next, value); }
  // The value goes into web_messages_next only. The view copies it to web_messages when a page
  // commits, and View::web_message looks at that copy: given before the first Navigate it rules
  // that page, given while a page is shown it waits for the next one. Its record has a kind of its
  // own, "web-messages", and no name field. The getter answers the value last given, even while
  // the shown page still runs under the older one.
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    // The failure is tested before anything is stored or recorded, so a put that fails leaves the
    // old value and no trace in the record.
    if (should_fail("put_IsWebMessageEnabled")) return E_FAIL;
    web_messages_next = value;
    record({"web-messages", owner_, value ? "1" : "0"});
    return S_OK;
  }
  // A pair that answers E_NOTIMPL keeps no value and leaves the caller's variable as it was; the
  // caller has to look at the result before the value.
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  // The settings that are carried out share one map through get and put, under the property's name
  // without its get_ or put_ prefix. Both halves of a pair must spell that name alike, or the
  // getter goes on answering the default.
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override { return get("IsStatusBarEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return put("IsStatusBarEnabled", value); }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override { return get("AreDevToolsEnabled", value); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return put("AreDevToolsEnabled", value); }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
  // ICoreWebView2Settings2
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
  // ICoreWebView2Settings3
  HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override {
    return get("AreBrowserAcceleratorKeysEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    return put("AreBrowserAcceleratorKeysEnabled", value);
  }
  // ICoreWebView2Settings4
  HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) override {
    return get("IsPasswordAutosaveEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) override {
    return put("IsPasswordAutosaveEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) override {
    return get("IsGeneralAutofillEnabled", value);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) override {
    return put("IsGeneralAutofillEnabled", value);
  }

  // The runtime's default is on; a change applies from the next document on.
  BOOL web_messages = TRUE, web_messages_next = TRUE;

 private:
  // The destructor is private, so an object of this class cannot stand on the stack or be deleted
  // by its users; it goes when its last reference does. The other COM classes here do the same.
  ~Settings() = default;
  // Every one of these is on (TRUE) until the program says otherwise, as in the runtime.
  HRESULT get(const std::string& name, BOOL* value) {
    // A name that was never put is not in the map and reads as TRUE; it is not added by the
    // look-up.
    const auto found = values_.find(name);
    return out_flag(found == values_.end() ? TRUE : found->second, value);
  }
  HRESULT put(const std::string& name, BOOL value) {
    // The name a test uses to make this fail is built from the setting's: "IsStatusBarEnabled"
    // fails under "put_IsStatusBarEnabled".
    if (should_fail(("put_" + name).c_str())) return E_FAIL;
    // Any nonzero BOOL is stored as TRUE, so a put of 5 reads back as 1 and is recorded as "1".
    values_[name] = value ? TRUE : FALSE;
    record({"setting", owner_, name, value ? "1" : "0"});
    return S_OK;
  }
  std::string owner_;
  std::map<std::string, BOOL> values_;
};

// The view makes one of these for each start of a navigation, passes it to the handlers, and reads
// cancel from it once they have all returned. No deferral is offered, so the answer has to be
// there when the handlers are done.
class NavigationStarting final : public ICoreWebView2NavigationStartingEventArgs {
 public:
  // The id comes from the view's counter. The redirected flag is left out by start_navigation,
  // whose navigations go straight to their address, and is given by roads_starting, which also
  // reports the later steps of a redirected one.
  NavigationStarting(std::wstring uri, BOOL user, UINT64 id, BOOL redirected = FALSE)
      : uri_(std::move(uri)), user_(user), redirected_(redirected), id_(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2NavigationStartingEventArgs>(
        this, IID_ICoreWebView2NavigationStartingEventArgs, iid, object);
  }
  STANDIN_REFERENCES(NavigationStarting)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_flag(user_, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return out_flag(redirected_, value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out_flag(cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    // The last handler to write wins: one that puts FALSE after another put TRUE lets the
    // navigation go on.
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }
  // Public because the view reads it directly after firing; FALSE here means that a navigation no
  // handler speaks about is allowed.
  BOOL cancel = FALSE;

 private:
  ~NavigationStarting() = default;
  std::wstring uri_;
  BOOL user_, redirected_;
  UINT64 id_;
};

// Two answers decide what becomes of the request: handled, and whether a window was supplied.
// View::new_window reads them together after the handlers return.
class NewWindowRequested final : public ICoreWebView2NewWindowRequestedEventArgs {
 public:
  NewWindowRequested(std::wstring uri, BOOL user) : uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2NewWindowRequestedEventArgs>(
        this, IID_ICoreWebView2NewWindowRequestedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(NewWindowRequested)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // Only the fact that a window was given is kept, not the window itself, and no reference is
    // taken. Giving null afterwards takes the fact back.
    new_window = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out_flag(handled, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_flag(user_, value); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  // Left at FALSE, the request counts as opened, since nobody took it over.
  BOOL handled = FALSE;
  bool new_window = false;

 private:
  ~NewWindowRequested() = default;
  std::wstring uri_;
  BOOL user_;
};

// A permission request of the frame at uri (the frame's address, of whatever origin, not the page
// shown); the answer is kept in the profile unless the program sets SavesInProfile to FALSE.
class PermissionRequested final : public ICoreWebView2PermissionRequestedEventArgs3 {
 public:
  // The kind is a plain number from the test and is cast to the runtime's enumeration when asked
  // for. It is not checked against a range, so a test can also send a kind the program does not
  // know.
  PermissionRequested(std::wstring uri, int kind) : uri_(std::move(uri)), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The three versions of this interface form one chain of inheritance, so the newest pointer
    // answers for all. The third is the one that brings SavesInProfile.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs) ||
        IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs2) ||
        IsEqualIID(iid, IID_ICoreWebView2PermissionRequestedEventArgs3)) {
      *object = static_cast<ICoreWebView2PermissionRequestedEventArgs3*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STANDIN_REFERENCES(PermissionRequested)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind_);
    return S_OK;
  }
  // Every permission request counts as made by the user; a test cannot send one that does not.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_flag(TRUE, value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    if (!value) return E_POINTER;
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    // The number of the state matters beyond the handlers: View::permission records it and adds it
    // to its result.
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out_flag(handled, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) override { return out_flag(saves_in_profile, value); }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value;
    return S_OK;
  }
  // DEFAULT means that no handler decided, so the runtime would ask the user itself.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL handled = FALSE;
  BOOL saves_in_profile = TRUE;  // the runtime's default

 private:
  ~PermissionRequested() = default;
  std::wstring uri_;
  int kind_;
};

// An HTTP authentication the runtime is about to ask the user for; cancelled, it asks nothing.
class BasicAuthenticationRequested final : public ICoreWebView2BasicAuthenticationRequestedEventArgs {
 public:
  explicit BasicAuthenticationRequested(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2BasicAuthenticationRequestedEventArgs>(
        this, IID_ICoreWebView2BasicAuthenticationRequestedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(BasicAuthenticationRequested)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_text(uri_, value); }
  // The challenge is the same for every request; a test chooses only the address.
  HRESULT STDMETHODCALLTYPE get_Challenge(LPWSTR* value) override { return out_text(L"Basic realm=\"chat\"", value); }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2BasicAuthenticationResponse**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out_flag(cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // FALSE unless a handler cancels: then View::basic_authentication answers 1, the case in which
  // the runtime would put its prompt to the user.
  BOOL cancel = FALSE;

 private:
  ~BasicAuthenticationRequested() = default;
  std::wstring uri_;
};

// A page asks to open an address of a scheme the runtime does not handle (mailto:, search-ms:):
// the runtime would hand it to the system, after its own prompt, unless cancelled.
class LaunchingExternalUriScheme final : public ICoreWebView2LaunchingExternalUriSchemeEventArgs {
 public:
  // The address to open and the origin of the page that asks are separate texts, so a test can
  // pair any address with any origin and see which of them the program judges by.
  LaunchingExternalUriScheme(std::wstring uri, std::wstring origin, BOOL user)
      : uri_(std::move(uri)), origin_(std::move(origin)), user_(user) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
        this, IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs, iid, object);
  }
  STANDIN_REFERENCES(LaunchingExternalUriScheme)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_text(uri_, value); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* value) override { return out_text(origin_, value); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return out_flag(user_, value); }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out_flag(cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  BOOL cancel = FALSE;

 private:
  ~LaunchingExternalUriScheme() = default;
  std::wstring uri_, origin_;
  BOOL user_;
};

// One item of the runtime's context menu, by its unlocalised name ("-" makes a separator).
class ContextMenuItem final : public ICoreWebView2ContextMenuItem {
 public:
  // "name=label" gives an item its label (a spelling guess); else the label is the name.
  ContextMenuItem(std::wstring name, INT32 id) : name_(std::move(name)), label_(name_), id_(id) {
    // Only the first "=" splits the text: "copy=Copy it" gives the name "copy" and the label "Copy
    // it", and "a=b=c" gives "a" and "b=c". The label is cut out before the name is shortened,
    // because both come from the same string.
    if (const auto equals = name_.find(L'='); equals != std::wstring::npos) {
      label_ = name_.substr(equals + 1);
      name_.erase(equals);
    }
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ContextMenuItem>(this, IID_ICoreWebView2ContextMenuItem, iid, object);
  }
  STANDIN_REFERENCES(ContextMenuItem)
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override {
    // A separator gives the program the name "separator", while name() goes on returning "-", the
    // form in which tests write it and the record shows it.
    return out_text(separator() ? L"separator" : name_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override { return out_text(label_, value); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }
  // No item has a shortcut; the text is empty but the call succeeds, so the caller still gets a
  // string.
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    if (!value) return E_POINTER;
    *value = separator() ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
  }
  // Each item here stands for one of the runtime's own, which a program may not enable or disable.
  // The attempt is reported through contract with the rule it breaks, and refused.
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL) override {
    contract("ContextMenuItem.put_IsEnabled", "Must only be used in the case of a custom context menu item.");
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override { return out_flag(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL) override {
    contract("ContextMenuItem.put_IsChecked",
             "Must only be used for custom context menu items that are of kind Check box or Radio.");
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override { return out_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;  // not a submenu
    // Success with a null collection is the answer for an item without children, so callers must
    // test the pointer as well as the result.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken) override { return E_NOTIMPL; }
  // Tested on the name after any "=label" was cut off.
  bool separator() const { return name_ == L"-"; }
  const std::wstring& name() const { return name_; }
  // The number put_SelectedCommandId is checked against. View::context_menu gives these out from 1
  // up.
  INT32 command() const { return id_; }

 private:
  ~ContextMenuItem() = default;
  // The order of these two matters: label_ is initialised from name_, and members are initialised
  // in the order they are declared.
  std::wstring name_, label_;
  INT32 id_;
};

// The menu's items in order. The view that fills the list and the event's arguments share this one
// object, so what a handler removes is gone from the list the view reads afterwards.
class ContextMenuItems final : public ICoreWebView2ContextMenuItemCollection {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ContextMenuItemCollection>(this, IID_ICoreWebView2ContextMenuItemCollection,
                                                                       iid, object);
  }
  STANDIN_REFERENCES(ContextMenuItems)
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** value) override {
    if (!value) return E_POINTER;
    // An index equal to the count is already out of range, which also covers an empty list. On
    // this path the caller's pointer is left as it was.
    if (index >= items.size()) return E_INVALIDARG;
    *value = items[index].Get();
    (*value)->AddRef();
    // The list keeps its own reference; the caller gets a second one and must release it, even if
    // the item is removed meanwhile.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    // The items behind the removed one move down by one. In [a, b, c], removing index 1 puts c at
    // index 1, so a loop that removes while walking forward must not advance after a removal;
    // walking from the end avoids this.
    items.erase(items.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32, ICoreWebView2ContextMenuItem*) override { return E_NOTIMPL; }
  std::vector<ComPtr<ContextMenuItem>> items;

 private:
  ~ContextMenuItems() = default;
};

// The event of one menu. It is open until end() runs, either straight after the handlers or when a
// deferral completes, and until then a handler may choose a command. The choice is recorded only
// at the end, so a later choice replaces an earlier one.
class ContextMenuRequested final : public ICoreWebView2ContextMenuRequestedEventArgs {
 public:
  ContextMenuRequested(ComPtr<ContextMenuItems> items, ComPtr<ICoreWebView2ContextMenuTarget> target, std::string view)
      : items_(std::move(items)), target_(std::move(target)), view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ContextMenuRequestedEventArgs>(
        this, IID_ICoreWebView2ContextMenuRequestedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(ContextMenuRequested)
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    if (!value) return E_POINTER;
    *value = items_.Get();
    // The handler gets the shared list itself, not a copy, with a reference of its own.
    items_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    if (!value) return E_POINTER;
    *value = target_.Get();
    // The target is used without a null test, so whoever makes these arguments has to give one.
    target_->AddRef();
    return S_OK;
  }
  // The place is the same fixed point for each menu.
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override {
    if (!value) return E_POINTER;
    *value = {10, 10};
    return S_OK;
  }
  // The runtime carries out the command of one of its items, once the event (or its deferral) ends.
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override {
    // Once the event has ended its command has been recorded, so a later choice could have no
    // effect; it is reported and refused instead of being lost silently.
    if (ended_) {
      contract("ContextMenuRequestedEventArgs.put_SelectedCommandId", "the event has completed");
      return INVALID_STATE;
    }
    // The id is looked up among the items still in the list. An item the handler has removed can
    // no longer be chosen, and neither can a number that was never given out.
    for (const auto& item : items_->items)
      if (item->command() == value) {
        selected_ = value;
        return S_OK;
      }
    contract("ContextMenuRequestedEventArgs.put_SelectedCommandId",
             "This value should always be obtained via the selected ContextMenuItem's CommandId property.");
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override {
    // Answers -1 as long as no command was chosen.
    if (!value) return E_POINTER;
    *value = selected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out_flag(handled, value); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override {
    if (!value) return E_POINTER;
    // The flag tells View::context_menu not to end the event when the handlers return. The
    // deferral's callback holds a reference to these arguments, which keeps them alive after the
    // view has let go of them.
    deferred_ = true;
    *value =
        make_deferral("ContextMenuRequested", [self = ComPtr<ContextMenuRequested>(this)] { self->end(); }).Detach();
    return S_OK;
  }
  // The event ends: the chosen command, if any, is carried out.
  void end() {
    // With several deferrals, the first to complete ends the event; the later ones find it ended
    // and do nothing, so one event records one command.
    if (ended_) return;
    ended_ = true;
    // The name is looked up now, not when the command was chosen, so it comes from the list as the
    // handlers left it. The inner test can match once at most, as each item has its own id.
    std::string chosen;
    for (const auto& item : items_->items)
      if (item->command() == selected_) chosen = text(item->name().c_str());
    // The start value -1 is the only negative one, because put_SelectedCommandId accepts nothing
    // but ids of items. It is recorded as "none".
    record({"context-menu-command", view_, selected_ < 0 ? "none" : chosen});
  }
  // Asked by the view after the handlers returned, to decide who calls end().
  bool deferred() const { return deferred_; }
  BOOL handled = FALSE;

 private:
  ~ContextMenuRequested() = default;
  ComPtr<ContextMenuItems> items_;
  ComPtr<ICoreWebView2ContextMenuTarget> target_;
  std::string view_;
  // Below every id given out, which start at 1, so it cannot be taken for an item.
  INT32 selected_ = -1;
  bool deferred_ = false, ended_ = false;
};

// A key press that the runtime offers the host before the page (and before its own browser keys).
class AcceleratorKeyPressed final : public ICoreWebView2AcceleratorKeyPressedEventArgs {
 public:
  // Whether the key was down already reaches the program in two ways, the LParam and the physical
  // key status; both are derived from this one flag, so they agree.
  AcceleratorKeyPressed(UINT key, bool repeated) : key_(key), repeated_(repeated) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2AcceleratorKeyPressedEventArgs>(
        this, IID_ICoreWebView2AcceleratorKeyPressedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(AcceleratorKeyPressed)
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* value) override {
    // Each press is a plain key-down; key-up and the system kind that Alt brings are not sent,
    // whatever modifiers are held.
    if (!value) return E_POINTER;
    *value = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* value) override {
    if (!value) return E_POINTER;
    *value = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* value) override {
    // Laid out as in a WM_KEYDOWN message: the low 16 bits hold the repeat count, here 1, and bit
    // 30 says that the key was down before. A first press gives 1 and a repeat gives 0x40000001.
    // The scan code bits stay 0.
    if (!value) return E_POINTER;
    *value = repeated_ ? (1 << 30) | 1 : 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = {};
    // The rest of the structure was zeroed before, so only these two fields carry anything.
    value->RepeatCount = 1;
    value->WasKeyDown = repeated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out_flag(handled, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  // Set by a handler to keep the key from the page; View::key turns it into its result.
  BOOL handled = FALSE;

 private:
  ~AcceleratorKeyPressed() = default;
  UINT key_;
  bool repeated_;
};

// A message a page posted: a string, or another value given as its JSON text.
class WebMessage final : public ICoreWebView2WebMessageReceivedEventArgs {
 public:
  // With is_string the text is the message itself; without it, the text is already JSON and is
  // passed on as it stands, with no check that it is well formed.
  WebMessage(std::wstring source, std::wstring text, bool is_string)
      : source_(std::move(source)), text_(std::move(text)), is_string_(is_string) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2WebMessageReceivedEventArgs>(
        this, IID_ICoreWebView2WebMessageReceivedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(WebMessage)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return out_text(source_, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    // A value that is not a string came as its JSON, so there is nothing to quote.
    if (!is_string_) return out_text(text_, value);
    std::wstring json = L"\"";
    // Within a JSON string a quote or a backslash needs a backslash before it: the message say
    // "hi" becomes "say \"hi\"", with the outer quotes added around it. Other characters are
    // copied unchanged.
    for (wchar_t c : text_) json += (c == L'"' || c == L'\\') ? std::wstring{L'\\', c} : std::wstring{c};
    return out_text(json + L"\"", value);
  }
  // "If the message is posted in some other way or cannot be represented as a string, an error is
  // returned": E_INVALIDARG, and no text.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    // The three outcomes differ: a null pointer is E_POINTER, a string message gives its text, and
    // any other value clears the pointer and fails, so that a program which expects strings can
    // tell that it got something else.
    if (!value) return E_POINTER;
    if (is_string_) return out_text(text_, value);
    *value = nullptr;
    return E_INVALIDARG;
  }

 private:
  ~WebMessage() = default;
  std::wstring source_, text_;
  bool is_string_;
};

// Carries nothing but the kind of failure. It is made by View::process_failed, for real ends of a
// process and for the repeated reports of a hung page alike.
class ProcessFailed final : public ICoreWebView2ProcessFailedEventArgs {
 public:
  explicit ProcessFailed(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ProcessFailedEventArgs>(this, IID_ICoreWebView2ProcessFailedEventArgs, iid,
                                                                    object);
  }
  STANDIN_REFERENCES(ProcessFailed)
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  ~ProcessFailed() = default;
  int kind_;
};

// The request side of a fetch. It is always a GET without readable headers or body, and its
// address cannot be changed by a handler.
class ResourceRequest final : public ICoreWebView2WebResourceRequest {
 public:
  explicit ResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2WebResourceRequest>(this, IID_ICoreWebView2WebResourceRequest, iid, object);
  }
  STANDIN_REFERENCES(ResourceRequest)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return out_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return out_text(L"GET", method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

 private:
  ~ResourceRequest() = default;
  std::wstring uri_;
};

class ResourceResponse final : public ICoreWebView2WebResourceResponse {
 public:
  // The content may be null for an answer without a body. The ComPtr takes a reference of its own,
  // so the program may release its stream once it has the response.
  ResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2WebResourceResponse>(this, IID_ICoreWebView2WebResourceResponse, iid,
                                                                 object);
  }
  STANDIN_REFERENCES(ResourceResponse)
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = content_.Get();
    // An answer without content gives null with success, and there is nothing to count a reference
    // on.
    if (*content) (*content)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = content;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return out_text(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    // A null reason becomes the empty text, because a std::wstring must not be made from a null
    // pointer.
    reason_ = reason ? reason : L"";
    return S_OK;
  }
  // The headers as the one string the program gave. The COM getter for them is not carried out, so
  // View::fetch reads them here for the record.
  const std::wstring& headers() const { return headers_; }

 private:
  ~ResourceResponse() = default;
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_, headers_;
};

class ResourceRequested final : public ICoreWebView2WebResourceRequestedEventArgs {
 public:
  // The new object's first reference goes to request_ through Attach, which adds none; an ordinary
  // assignment would count one too many and the request would never go away.
  explicit ResourceRequested(std::wstring uri) { request_.Attach(new ResourceRequest(std::move(uri))); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2WebResourceRequestedEventArgs>(
        this, IID_ICoreWebView2WebResourceRequestedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(ResourceRequested)
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = request_.Get();
    // request_ is set in the constructor and stays, so it needs no null test; the caller gets its
    // own reference.
    request_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    *out = response.Get();
    // Null until a handler gives a response, and that is a success, not an error.
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // With several handlers the last response given replaces those before it, and giving null
    // takes it back. The view reads the result after all have run.
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    // A fetch is made only for a page that commits, so the context is the document for each.
    return S_OK;
  }
  // Empty after the handlers ran means that none of them answered the request; View::fetch then
  // records "none".
  ComPtr<ICoreWebView2WebResourceResponse> response;

 private:
  ~ResourceRequested() = default;
  ComPtr<ResourceRequest> request_;
};

// Whether the program took a notification over (NotificationReceived's Handled) and reported it
// shown: the reports are only valid in that order.
struct NotificationState {
  // Kept here and not in the event's arguments, because the notification outlives them: its
  // reports may come long after the event, when a user clicks, and they must still know the answer
  // given then.
  bool handled = false;
  // Set by Notification::ReportShown and needed by the reports of a click or a close.
  bool shown = false;
};

// A notification of a page, as the runtime hands it to the program's NotificationReceived
// handlers; what the program reports of it (shown, clicked, closed) goes to the record.
class Notification final : public ICoreWebView2Notification {
 public:
  // The state starts with both flags off, so before a handler has put Handled each report is
  // refused.
  Notification(std::string owner, std::wstring title, std::wstring body, std::wstring tag)
      : owner_(std::move(owner)),
        title_(std::move(title)),
        body_(std::move(body)),
        tag_(std::move(tag)),
        state_(std::make_shared<NotificationState>()) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2Notification>(this, IID_ICoreWebView2Notification, iid, object);
  }
  STANDIN_REFERENCES(Notification)

  HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* handler,
                                               EventRegistrationToken* token) override {
    // These handlers run when the page closes the notification itself, by way of close_from_page.
    return close_requested_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
    return close_requested_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE ReportShown() override {
    // The program has to put Handled first, inside the event, and report afterwards. Reporting
    // first is told to contract and leaves the shown flag off, so a later click or close is
    // refused as well.
    if (!state_->handled) {
      contract("Notification.ReportShown",
               "You must not run this unless you are handling the NotificationReceived event. Returns "
               "HRESULT_FROM_WIN32(ERROR_INVALID_STATE) if Handled is FALSE when this is called.");
      return INVALID_STATE;
    }
    state_->shown = true;
    return report("shown");
  }
  // A click and a close go through the same test; the first text names the call in a broken rule,
  // the second ends the kind of the record.
  HRESULT STDMETHODCALLTYPE ReportClicked() override { return report_after_shown("ReportClicked", "clicked"); }
  HRESULT STDMETHODCALLTYPE ReportClosed() override { return report_after_shown("ReportClosed", "closed"); }
  HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* value) override { return out_text(body_, value); }
  HRESULT STDMETHODCALLTYPE get_Direction(COREWEBVIEW2_TEXT_DIRECTION_KIND* value) override {
    if (!value) return E_POINTER;
    *value = COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Tag(LPWSTR* value) override { return out_text(tag_, value); }
  HRESULT STDMETHODCALLTYPE get_IconUri(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* value) override { return out_text(title_, value); }
  HRESULT STDMETHODCALLTYPE get_BadgeUri(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_BodyImageUri(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_ShouldRenotify(BOOL* value) override { return out_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_RequiresInteraction(BOOL* value) override { return out_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_IsSilent(BOOL* value) override { return out_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_Timestamp(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVibrationPattern(UINT32*, UINT64**) override { return E_NOTIMPL; }

  const std::wstring& tag() const { return tag_; }
  // Gives the event's arguments the same state object, so that a Handled put there is seen here.
  const std::shared_ptr<NotificationState>& state() const { return state_; }
  // The page closes it (notification.close()).
  void close_from_page() { close_requested_.fire(static_cast<ICoreWebView2Notification*>(this), nullptr); }

 private:
  ~Notification() = default;
  // For the reports that need both steps before them. The sequence it accepts is
  // put_Handled(TRUE), ReportShown, then ReportClicked or ReportClosed.
  HRESULT report_after_shown(const char* call, const char* what) {
    if (!state_->handled || !state_->shown) {
      contract(std::string("Notification.") + call,
               "You must not run this unless you are handling the NotificationReceived event. Returns "
               "HRESULT_FROM_WIN32(ERROR_INVALID_STATE) if Handled is FALSE or ReportShown has not been run "
               "when this is called.");
      return INVALID_STATE;
    }
    return report(what);
  }
  HRESULT report(const char* what) {
    // The kind is put together from the word given: "shown" is recorded as notification-shown,
    // followed by the view's id and the notification's tag.
    record({std::string("notification-") + what, owner_, text(tag_.c_str())});
    return S_OK;
  }
  std::string owner_;
  std::wstring title_, body_, tag_;
  std::shared_ptr<NotificationState> state_;
  EventList<ICoreWebView2NotificationCloseRequestedEventHandler> close_requested_;
};

// The arguments of one notification event. They keep no flag of their own: putting or getting
// Handled works on the state of the notification, which goes on after these arguments are gone.
class NotificationReceived final : public ICoreWebView2NotificationReceivedEventArgs {
 public:
  NotificationReceived(std::wstring origin, ComPtr<Notification> notification)
      : origin_(std::move(origin)), notification_(std::move(notification)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2NotificationReceivedEventArgs>(
        this, IID_ICoreWebView2NotificationReceivedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(NotificationReceived)
  HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* value) override { return out_text(origin_, value); }
  HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** value) override {
    if (!value) return E_POINTER;
    *value = notification_.Get();
    // The program may keep this reference beyond the event, which it needs for reporting a click
    // or a close later on.
    notification_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    auto& state = *notification_->state();
    // Handled goes one way. FALSE is accepted while it is still FALSE, but after a TRUE it is told
    // to contract and refused, and the notification stays taken over.
    if (state.handled && !value) {
      contract("NotificationReceivedEventArgs.put_Handled",
               "Note that you cannot un-handle this event once you have set Handled to be TRUE.");
      return INVALID_STATE;
    }
    state.handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return out_flag(notification_->state()->handled, value);
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // For the view, which asks it after the handlers ran to know who shows the notification.
  bool handled() const { return notification_->state()->handled; }

 private:
  ~NotificationReceived() = default;
  std::wstring origin_;
  ComPtr<Notification> notification_;
};

class BrowserProcessExited final : public ICoreWebView2BrowserProcessExitedEventArgs {
 public:
  explicit BrowserProcessExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2BrowserProcessExitedEventArgs>(
        this, IID_ICoreWebView2BrowserProcessExitedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(BrowserProcessExited)
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
    if (!value) return E_POINTER;
    *value = kind_;
    return S_OK;
  }
  // The process id is a fixed number; no real process stands behind it.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = 4242;
    return S_OK;
  }

 private:
  ~BrowserProcessExited() = default;
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

// The environment is shared by all the views made from it; a failed browser process ends it.
// Its browser process holds the user data folder until the last of its views is closed; only
// then does it let go of the folder and tell BrowserProcessExited.
class Environment final : public ICoreWebView2Environment5 {
 public:
  // The folder names what is held and released when the browser process fails, and it goes into
  // the record of that process's end.
  explicit Environment(std::wstring folder) : folder_(std::move(folder)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // As for the settings, one pointer to the newest version serves the whole chain. A version
    // after the fifth is refused, so a program that asks for one must cope without it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2Environment) ||
        IsEqualIID(iid, IID_ICoreWebView2Environment2) || IsEqualIID(iid, IID_ICoreWebView2Environment3) ||
        IsEqualIID(iid, IID_ICoreWebView2Environment4) || IsEqualIID(iid, IID_ICoreWebView2Environment5)) {
      *object = static_cast<ICoreWebView2Environment5*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STANDIN_REFERENCES(Environment)

  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return exited_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    return exited_.remove(token);
  }

  // A view of this environment was made or closed; the last one closed after the browser process
  // failed releases the folder, later, as the runtime's processes take a while to end.
  void view_made() { ++open_views_; }
  // Called from View::close, which does its work only once per view, so that each view is counted
  // off once.
  void view_closed() {
    if (open_views_ > 0) --open_views_;
    // Closing the last view does nothing here while the browser process is well: the folder is
    // held only after a failure, so only then is there something to release.
    if (open_views_ == 0 && ended) release_later();
  }
  void browser_failed() {
    // From here on View::usable is false for each view of this environment, so their methods
    // answer INVALID_STATE and no new controller or response can be made. It is set before any
    // view hears of the failure.
    ended = true;
    hold_user_data_folder(folder_);
    // With no view open there is no later view_closed to start the release, so it starts here.
    if (open_views_ == 0) release_later();
  }

  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    // The out pointer is cleared before the tests that follow, so that a failed call leaves null
    // in it.
    if (!response) return E_POINTER;
    *response = nullptr;
    // An ended environment wins over a failure asked for by a test: its answer is INVALID_STATE,
    // and should_fail is then not consulted at all.
    if (ended || should_fail("CreateWebResourceResponse")) return ended ? INVALID_STATE : E_FAIL;
    *response = new ResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    // The string comes from the loader's own function, allocated for its caller. It is passed on
    // as it is, so freeing it falls to whoever called this getter.
    LPWSTR available = nullptr;
    const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &available);
    if (FAILED(found)) return found;
    *version = available;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

  // Goes from false to true once and never back; a program that wants to go on has to make a new
  // environment.
  bool ended = false;  // its browser process failed

 private:
  // A hold taken by browser_failed is given back once: normally in release(), or here if the
  // environment goes away before release_later ever began.
  ~Environment() {
    if (ended && !released_) release_user_data_folder(folder_);
  }
  // The processes take a while to end: the folder is let go of some time after the last view,
  // never within the program's next few messages.
  void release_later() {
    // Set before the timer is made, so the folder is released once, however often the last view's
    // end and the failure lead here.
    if (released_) return;
    released_ = true;
    // A timer without a window gets its id from the system; the 0 passed is ignored. Its callback
    // runs from this thread's message loop, about 400 ms later, so a thread that dispatches no
    // messages never releases the folder.
    const UINT_PTR timer = SetTimer(nullptr, 0, 400, &Environment::release_now);
    // The callback gets only the timer's id, so the map leads from that to the environment. Its
    // ComPtr also keeps the environment alive until then, though the program may have let go of
    // it. If no timer could be made, the release happens at once.
    if (timer)
      releasing()[timer] = this;
    else
      release();
  }
  static std::map<UINT_PTR, ComPtr<Environment>>& releasing() {
    static std::map<UINT_PTR, ComPtr<Environment>> environments;  // the UI thread's only
    return environments;
  }
  static void CALLBACK release_now(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer made by SetTimer goes on firing until it is killed; this one is wanted once.
    KillTimer(nullptr, timer);
    auto found = releasing().find(timer);
    if (found == releasing().end()) return;
    // The map may hold the last reference. Without this copy, erasing the entry could destroy the
    // environment before release() runs on it.
    ComPtr<Environment> self = found->second;
    releasing().erase(found);
    self->release();
  }
  void release() {
    // The folder is free before the handlers hear of it, so a handler that starts a new
    // environment in the same folder does not meet the old hold.
    release_user_data_folder(folder_);
    record({"browser-process-exited", text(folder_.c_str())});
    ComPtr<BrowserProcessExited> args;
    // The exit is of the failed kind each time, because only a failed browser process leads to a
    // release.
    args.Attach(new BrowserProcessExited(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED));
    exited_.fire(static_cast<ICoreWebView2Environment*>(this), args.Get());
  }
  std::wstring folder_;
  // Up in the constructor of View, down in View::close. A view that is closed but still referenced
  // no longer counts.
  int open_views_ = 0;
  bool released_ = false;
  EventList<ICoreWebView2BrowserProcessExitedEventHandler> exited_;
};

// The IIDs the view answers to: the first version and every later one up to the one with
// notifications (a runtime too old for them, OBRIN_STANDIN_FAIL=ICoreWebView2_24, stops at the first).
const IID* const VIEW_VERSIONS[] = {
    &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
    &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
    &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
    &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
    &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24};

// One web view in a parent window. The program's calls come in through the COM methods, which
// record them and put off what the runtime does later; a test's actions come in through the plain
// methods below, which fire the handlers, record the outcome and answer with a number. Both work
// on the same address, scripts, filters and settings. Closing the view or losing its browser
// process makes it unusable for good.
class View final : public ViewRoads {
 public:
  // The id is taken from the window and starts most of this view's records. Counting in with the
  // environment here is matched by view_closed in close().
  View(HWND parent, ComPtr<Environment> environment)
      : parent_(parent), id_(window_id(parent)), environment_(std::move(environment)) {
    settings_.Attach(new Settings(id_));
    environment_->view_made();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // True for everything but the first version and IUnknown, which are answered whatever a test
    // asks to fail.
    const bool later_versions = !IsEqualIID(iid, IID_ICoreWebView2) && !IsEqualIID(iid, IID_IUnknown);
    for (const IID* version : VIEW_VERSIONS)
      if (IsEqualIID(iid, *version) || IsEqualIID(iid, IID_IUnknown)) {
        // One switch covers versions 2 to 24 alike, so a runtime without notifications is also one
        // without the events added in between, such as the context menu. It is asked only when a
        // listed version was matched, not for an unknown IID.
        if (later_versions && should_fail("ICoreWebView2_24")) return E_NOINTERFACE;
        *object = static_cast<ICoreWebView2_24*>(this);
        AddRef();
        return S_OK;
      }
    // Reached when no listed version matched; the pointer was cleared at the top.
    return E_NOINTERFACE;
  }
  STANDIN_REFERENCES(View)

  bool usable() const { return !closed && !environment_->ended; }
  HWND parent() const { return parent_; }
  const std::string& id() const { return id_; }
  // Views of one browser process share this object, so comparing its address tells which views
  // fail together.
  Environment& environment() { return *environment_.Get(); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    // The settings are refused on a closed or failed view, but a reference the program took
    // earlier goes on working.
    if (!usable()) return INVALID_STATE;
    *settings = settings_.Get();
    settings_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (!usable()) return INVALID_STATE;
    // The address of the page that last committed. While a navigation is only asked for, and after
    // a cancelled one, this is still the page before it.
    return out_text(source_, uri);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_INVALIDARG;
    if (!usable()) return INVALID_STATE;
    // The record shows that the program asked, before it is known whether a handler will let the
    // navigation through; that comes as a "navigation-starting" record.
    record({"navigate", id_, text(uri)});
    // The work is put off with its own copy of the address, since the caller's string need not
    // outlast this call, and with a reference that keeps the view alive. The view may be closed in
    // between, so start_navigation tests again whether it is usable.
    later([self = ComPtr<View>(this), target = std::wstring(uri)] { self->start_navigation(target, FALSE); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (!usable()) return INVALID_STATE;
    record({"reload", id_, text(source_.c_str())});
    renderer_failed_ = false;
    // The address is read when the work runs, not now: if another page commits before that, it is
    // the newer page that is loaded again.
    later([self = ComPtr<View>(this)] { self->start_navigation(self->source_, FALSE); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (!usable()) return INVALID_STATE;
    if (should_fail("AddScriptToExecuteOnDocumentCreated")) return E_FAIL;
    record({"script", id_, text(script)});
    // The script is listed at once, in the order of the calls, but marked not ready: a document
    // that commits before its completion does not run it.
    page_scripts_.push_back({text(script), false});
    // The lambda keeps an index and not a pointer, because the vector may move its elements when
    // another script is added. Nothing is ever removed from it, so the index stays right.
    const std::size_t index = page_scripts_.size() - 1;
    // Ids are counted per view: the first script is "script-1", the second "script-2".
    const std::wstring id = L"script-" + std::to_wstring(++scripts_);
    // A script runs in the documents made after its completion handler ran, not before.
    later([self = ComPtr<View>(this),
           done = ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(done), id, index] {
      // A registration that fails here was accepted by the call itself. The script stays in the
      // list, never becomes ready and runs in no document; it still counts among those added, so
      // documents show for instance "1/2".
      if (should_fail("script-completed")) {
        if (done) done->Invoke(E_FAIL, nullptr);
        return;
      }
      // The handler runs before the script is marked ready, so a document made from within the
      // handler does not have the script yet, while one made afterwards does.
      if (done) done->Invoke(S_OK, id.c_str());
      ++self->scripts_ready_;
      self->page_scripts_[index].ready = true;
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    if (!usable()) return INVALID_STATE;
    // The script is recorded but not run. Its completion, where a handler was given, always
    // succeeds with the JSON text null, so the program cannot be tested here on a script's result.
    record({"execute", id_, text(script)});
    if (done) later([done = ComPtr<ICoreWebView2ExecuteScriptCompletedHandler>(done)] { done->Invoke(S_OK, L"null"); });
    return S_OK;
  }

  // Each add_ method here goes through add with its own name, which is both what a test gives to
  // make it fail and what the record shows. The remove_ methods go straight to their list and do
  // not ask whether the view is usable, so a program can still take its handlers off after a close
  // or a failure.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NavigationStarting", navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_NewWindowRequested", new_window_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add("add_PermissionRequested", permission_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
    return permission_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return add("add_WebMessageReceived", web_message_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return add("add_ProcessFailed", process_failed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_WebResourceRequested", resource_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return resource_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    if (!usable()) return INVALID_STATE;
    if (should_fail("AddWebResourceRequestedFilter")) return E_FAIL;
    // Filters are kept as given, duplicates included. The context is only recorded: when a page
    // commits, its address alone decides whether a filter applies.
    filters_.emplace_back(uri);
    record({"filter", id_, text(uri), std::to_string(static_cast<int>(context))});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    // A filter once added stays for as long as the view does.
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler* handler, EventRegistrationToken* token) override {
    return add("add_BasicAuthenticationRequested", authentication_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BasicAuthenticationRequested(EventRegistrationToken token) override {
    return authentication_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_ContextMenuRequested", context_menu_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override {
    return context_menu_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                                                           EventRegistrationToken* token) override {
    return add("add_LaunchingExternalUriScheme", external_scheme_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_LaunchingExternalUriScheme(EventRegistrationToken token) override {
    return external_scheme_.remove(token);
  }

  HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return add("add_NotificationReceived", notification_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override {
    return notification_.remove(token);
  }

  // The members from here to start_navigation have nothing behind them. They answer E_NOTIMPL,
  // leave out parameters untouched and record nothing; a program that begins to use one needs it
  // carried out here first.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

  // A top-level navigation: its handlers may cancel it; otherwise it commits, and a page under a
  // filter is asked of the resource handlers. Answers 1 when it committed, 2 when cancelled.
  LRESULT start_navigation(const std::wstring& uri, BOOL user) {
    // The 0 means that there was nothing to navigate, and sets this case apart from both 1 and 2.
    if (!usable()) return 0;
    ComPtr<NavigationStarting> args;
    // Each start takes the next number, a cancelled one too, so the first navigation of a view has
    // the id 1 and no id comes twice.
    args.Attach(new NavigationStarting(uri, user, ++navigations_));
    // The handlers run within this call, so their answer is in args by the time it returns.
    navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    record({"navigation-starting", id_, text(uri.c_str()), args->cancel ? "cancelled" : "allowed"});
    const UINT64 id = navigations_;
    if (args->cancel) {
      // A cancelled navigation still completes, without success, and under the same id. The shown
      // page, its hang, its settings and its zoom are left as they were.
      navigation_completed(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
      return 2;
    }
    // The commit: from here on get_Source and Reload speak of the new page.
    source_ = uri;
    stop_hang();  // the hung page is gone with its document
    // The new document: the page scripts that run in it, and the web-message setting it takes.
    record_document("top", uri);
    // The new document takes over the web-message setting last given, and keeps it until the next
    // commit, whatever the program puts in the meantime.
    settings_->web_messages = settings_->web_messages_next;
    // Set by the controller to bring the zoom back to the host's level. It is empty once the
    // controller was closed or let go of, and calling an empty std::function would throw.
    if (document_created) document_created();
    // One matching filter is enough, and the loop stops at it, so a page under two filters is
    // fetched once. A page that matches none is never offered to the resource handlers.
    for (const auto& filter : filters_)
      if (matches(filter, uri)) {
        fetch(uri);
        break;
      }
    // Told after the fetch, so the program's resource handler has answered before the page counts
    // as loaded. The error status has no meaning when the navigation succeeded. It is a success
    // even when no handler gave a response.
    navigation_completed(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    return 1;
  }

  // A child frame of the given address made in the shown page: the runtime runs every page script
  // in it as in a top-level document, so the program's own scripts must keep out of it.
  LRESULT frame_document(const std::wstring& uri) {
    // A frame needs a page around it, and before the first commit the view shows only the blank
    // one. A frame changes neither the shown address nor the web-message setting, and no handler
    // is fired for it.
    if (!usable() || source_ == L"about:blank") return 0;
    record_document("frame", uri);
    return 1;
  }

  // The roads of roads.h: a navigation's starts and its commit, as start_navigation has them.
  bool roads_usable() const override { return usable(); }
  const std::string& roads_id() const override { return id_; }
  // Draws from the same counter as start_navigation, so ids stay unique across both ways. Each
  // call uses up a number.
  UINT64 roads_navigation_id() override { return ++navigations_; }
  // One step of a navigation. The id is the caller's and not drawn here, so that the first start
  // and the redirected ones after it can carry the same id. The answer is true when the navigation
  // may go on.
  bool roads_starting(const std::wstring& uri, BOOL user, BOOL redirected, UINT64 id) override {
    if (!usable()) return false;
    ComPtr<NavigationStarting> args;
    args.Attach(new NavigationStarting(uri, user, id, redirected));
    navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // The record has one field more than start_navigation's, "first" or "redirected", so that the
    // steps of one navigation can be told apart.
    record({"navigation-starting", id_, text(uri.c_str()), args->cancel ? "cancelled" : "allowed",
            redirected ? "redirected" : "first"});
    return !args->cancel;
  }
  // The commit alone, after the starts were let through: address, document, web-message setting
  // and fetch, in the same order as in start_navigation. It does not tell the completion, nor end
  // a hang or reset the zoom.
  void roads_commit(const std::wstring& uri) override {
    source_ = uri;
    record_document("top", uri);
    settings_->web_messages = settings_->web_messages_next;
    // As in start_navigation, the first filter that matches leads to one fetch.
    for (const auto& filter : filters_)
      if (matches(filter, uri)) {
        fetch(uri);
        break;
      }
  }
  // A frame's start goes to a list of its own and not to the handlers of the top-level
  // navigations. It is given as neither the user's doing nor a redirect.
  void roads_frame_starting(const std::wstring& uri, UINT64 id) override {
    ComPtr<NavigationStarting> args;
    args.Attach(new NavigationStarting(uri, FALSE, id));
    frame_navigation_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
  }

  LRESULT new_window(const std::wstring& uri, BOOL user) {
    ComPtr<NewWindowRequested> args;
    args.Attach(new NewWindowRequested(uri, user));
    new_window_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // Refusing takes both answers: Handled put to TRUE and no window supplied. Handled with a
    // window means that the program opened it itself, and without Handled the runtime would open
    // one; both are recorded as "opened".
    const bool refused = args->handled && !args->new_window;
    record({"new-window", id_, text(uri.c_str()), refused ? "refused" : "opened"});
    return refused ? 2 : 1;
  }

  // The kind and the address come from the test as they are.
  LRESULT permission(int kind, const std::wstring& uri) {
    ComPtr<PermissionRequested> args;
    args.Attach(new PermissionRequested(uri, kind));
    permission_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    record({"permission", id_, std::to_string(kind), text(uri.c_str()), std::to_string(static_cast<int>(args->state)),
            args->saves_in_profile ? "saved" : "not-saved"});
    // The state is moved up by 10 so that it cannot be taken for the 0 of a missing view: DEFAULT
    // gives 10, ALLOW 11 and DENY 12.
    return 10 + static_cast<int>(args->state);
  }

  // Answers 1 when the runtime would ask the user, 2 when cancelled.
  LRESULT basic_authentication(const std::wstring& uri) {
    // No answer with a name and a password can be given here, as get_Response is not carried out;
    // cancelling is the one thing a handler can change.
    ComPtr<BasicAuthenticationRequested> args;
    args.Attach(new BasicAuthenticationRequested(uri));
    authentication_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    record({"basic-authentication", id_, text(uri.c_str()), args->cancel ? "cancelled" : "asked"});
    return args->cancel ? 2 : 1;
  }

  // Answers 1 when the runtime would hand the address to the system, 2 when cancelled.
  LRESULT external_scheme(const std::wstring& uri, const std::wstring& origin, BOOL user) {
    // The handlers see the address and its origin before anything is recorded, and the record then
    // shows their decision with the address, but not the origin.
    ComPtr<LaunchingExternalUriScheme> args;
    args.Attach(new LaunchingExternalUriScheme(uri, origin, user));
    external_scheme_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    record({"external-scheme", id_, text(uri.c_str()), args->cancel ? "cancelled" : "launched"});
    return args->cancel ? 2 : 1;
  }

  // The user asks for the context menu with these items ("," between names, "-" a separator):
  // the items left are recorded. Answers 1 when a menu is shown, 2 when none is.
  LRESULT context_menu(const std::wstring& names, const std::wstring& target) {
    ComPtr<ContextMenuItems> items;
    items.Attach(new ContextMenuItems());
    std::size_t start = 0;
    INT32 command = 0;
    // For "copy,-,paste" the first round finds the comma at 4 and takes "copy", the second starts
    // at 5 and takes "-", and the third starts at 7, finds no comma, takes "paste" and leaves the
    // loop. A trailing comma sets start to the length of the text, which substr still accepts and
    // answers with an empty name.
    while (start <= names.size()) {
      const auto comma = names.find(L',', start);
      const auto name = names.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
      // Empty names are passed over and use up no id, so an empty text gives an empty menu.
      if (!name.empty()) {
        ComPtr<ContextMenuItem> item;
        // Ids count from 1 in the order of the items, separators included: in "copy,-,paste" the
        // last has the id 3. The new item's first reference is item's, and the list then takes
        // another.
        item.Attach(new ContextMenuItem(name, ++command));
        items->items.push_back(item);
      }
      if (comma == std::wstring::npos) break;
      start = comma + 1;
    }
    ComPtr<ContextMenuRequested> args;
    args.Attach(new ContextMenuRequested(items, make_context_menu_target(target), id_));
    context_menu_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // Without a deferral the event ends here, so the chosen command is recorded before the menu
    // itself. With one, the command is recorded whenever the deferral completes, which may be
    // after this method has returned.
    if (!args->deferred()) args->end();
    std::string left;
    // Built from the list the handlers worked on, so removed items are missing: if "-" was taken
    // out of "copy,-,paste", this gives "copy,paste".
    for (const auto& item : items->items) left += (left.empty() ? "" : ",") + text(item->name().c_str());
    // A menu appears when no handler took it over and at least one item is left; a separator alone
    // counts as an item.
    const bool shown = !args->handled && !items->items.empty();
    record({"context-menu", id_, left, shown ? "shown" : "none"});
    return shown ? 1 : 2;
  }

  // The handlers live in the view, because key() fires them, though the program adds them through
  // the controller. The failure a test may ask for is tested there, before this is called.
  HRESULT add_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) {
    if (!usable()) return INVALID_STATE;
    record({"handler", id_, "add_AcceleratorKeyPressed"});
    return keys_.add(handler, token);
  }
  HRESULT remove_accelerator_key(EventRegistrationToken token) { return keys_.remove(token); }

  // A key pressed in the web view with the modifiers held ("ctrl", "shift", "alt" joined by "+"),
  // a repeat when the key was down already. Answers 1 when the host handled it, 2 when not.
  LRESULT key(ICoreWebView2Controller* sender, UINT virtual_key, const std::string& modifiers, bool repeated) {
    // Handlers learn of modifiers from the thread's key state, not from the event's arguments, so
    // that state is changed for as long as they run and then put back.
    BYTE before[256] = {}, during[256] = {};
    GetKeyboardState(before);
    std::copy(std::begin(before), std::end(before), std::begin(during));
    auto hold = [&](const char* name, int key) {
      const bool held = modifiers.find(name) != std::string::npos;
      // 0x80 is the bit for a key that is down. A modifier not named is set to 0, so one that
      // somebody really holds during the test does not count: "ctrl+shift" gives 0x80, 0x80 and 0
      // for Alt.
      during[key] = held ? 0x80 : 0;
    };
    hold("ctrl", VK_CONTROL);
    hold("shift", VK_SHIFT);
    hold("alt", VK_MENU);
    SetKeyboardState(during);
    ComPtr<AcceleratorKeyPressed> args;
    args.Attach(new AcceleratorKeyPressed(virtual_key, repeated));
    keys_.fire(sender, args.Get());
    // Restored right after the handlers, before anything else reads the state; otherwise the
    // thread would go on believing that the modifiers are held.
    SetKeyboardState(before);
    record({"key", id_, std::to_string(virtual_key), modifiers, args->handled ? "handled" : "page"});
    return args->handled ? 1 : 2;
  }

  LRESULT web_message(const std::wstring& source, const std::wstring& message, bool is_string) {
    // Recorded whether or not it will be delivered; the last field tells which. The setting read
    // is the one the shown document started with, not the one last put.
    record({"message", id_, text(source.c_str()), text(message.c_str()), settings_->web_messages ? "1" : "0"});
    // With messages off for this document no handler is called and the answer is 2.
    if (!settings_->web_messages) return 2;
    ComPtr<WebMessage> args;
    args.Attach(new WebMessage(source, message, is_string));
    web_message_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    // Delivered means only that the handlers were called; what they made of the message is not
    // known here.
    return 1;
  }

  // A page of origin shows a notification: the program's handlers may take it over (handled),
  // or the runtime shows it itself. Answers 1 when taken over, 2 when not.
  LRESULT notification(const std::wstring& origin, const std::wstring& title, const std::wstring& body,
                       const std::wstring& tag) {
    ComPtr<Notification> shown;
    shown.Attach(new Notification(id_, title, body, tag));
    // Kept before the handlers run, so that the notification exists for close_notification from
    // then on, whether or not the program keeps a reference of its own.
    notifications_.push_back(shown);
    ComPtr<NotificationReceived> args;
    args.Attach(new NotificationReceived(origin, shown));
    notification_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    record({"notification", id_, text(origin.c_str()), text(tag.c_str()), args->handled() ? "handled" : "runtime"});
    // The answer comes from the notification's own state, which put_Handled changed during the
    // event.
    return args->handled() ? 1 : 2;
  }

  // The page closes its latest notification with this tag; 1 when there was one.
  LRESULT close_notification(const std::wstring& tag) {
    // Searched from the newest back, because tags may repeat. The entry stays in the list
    // afterwards, so the same tag finds the same notification again.
    for (auto it = notifications_.rbegin(); it != notifications_.rend(); ++it)
      if ((*it)->tag() == tag) {
        (*it)->close_from_page();
        return 1;
      }
    return 2;
  }

  void process_failed(int kind) {
    record({"process-failed", id_, std::to_string(kind)});
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) renderer_failed_ = true;
    // A page that is gone with its process can no longer hang. The unresponsive kind must not be
    // among these: start_hang and hang_tick report through this method, and the hang would end
    // itself at its first report.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
      stop_hang();
    ComPtr<ProcessFailed> args;
    args.Attach(new ProcessFailed(kind));
    // Fired without asking whether the view is usable, since after a browser failure it no longer
    // is, and the program must hear of it all the same.
    process_failed_.fire(static_cast<ICoreWebView2*>(this), args.Get());
  }

  void close() {
    // The program may call Close and then let go of the controller, and both end here. Without
    // this test the environment would count the view off twice and could release its folder while
    // another view is open.
    if (closed) return;
    closed = true;
    // Also takes the view out of the map of hanging views, which holds a reference to it.
    stop_hang();
    record({"closed", id_});
    // Comes last, because for the last view of a failed environment it starts the release of the
    // folder.
    environment_->view_closed();
  }

  // The page stops answering: the runtime tells it again every few seconds (here every interval)
  // until the page answers again or a navigation or reload replaces it.
  void start_hang(UINT interval) {
    // A hang already running is ended first, so a view has one timer at most and each start has
    // its "ended" in the record.
    stop_hang();
    hang_timer_ = SetTimer(nullptr, 0, interval, &View::hang_tick);
    // The map leads the timer's callback to the view and keeps the view alive while the timer
    // runs. If no timer was made, nothing is entered and only "failed" is recorded.
    if (hang_timer_) hanging_views()[hang_timer_] = this;
    record({"hang", id_, hang_timer_ ? "started" : "failed"});
    // The first report comes at once and the timer brings the others: with an interval of 3000 the
    // program hears at 0, 3 and 6 seconds, until the hang ends.
    if (hang_timer_) process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }
  void stop_hang() {
    // Callers need not know whether the page hangs; "ended" is recorded only for a hang that had
    // started.
    if (!hang_timer_) return;
    KillTimer(nullptr, hang_timer_);
    hanging_views().erase(hang_timer_);
    hang_timer_ = 0;
    record({"hang", id_, "ended"});
  }

  // Set once by close(). View_of passes over such a view, and usable() is false for it.
  bool closed = false;
  ComPtr<Settings> settings_;
  std::function<void()> document_created;         // the controller's, for the zoom a navigation resets
  // A plain pointer without a reference: the controller owns the view, and a counted pointer back
  // would keep both alive for ever. The controller's destructor sets it to null, so users must
  // test it.
  ICoreWebView2Controller* controller = nullptr;  // the one that owns the view, while it lives

 private:
  ~View() = default;

  // The common way in for the event handlers. The record is written only when the view is usable
  // and no failure was asked for, so a refused call does not look like a handler that was added.
  template <class Handler>
  HRESULT add(const char* name, EventList<Handler>& list, Handler* handler, EventRegistrationToken* token) {
    if (!usable()) return INVALID_STATE;
    if (should_fail(name)) return E_FAIL;
    record({"handler", id_, name});
    return list.add(handler, token);
  }

  // Offers the page to the program's resource handlers and records the status, size and headers of
  // what they gave. The content is measured, not read, and nothing of it is shown.
  void fetch(const std::wstring& uri) {
    ComPtr<ResourceRequested> args;
    args.Attach(new ResourceRequested(uri));
    resource_.fire(static_cast<ICoreWebView2*>(this), args.Get());
    if (!args->response) {
      record({"resource", id_, text(uri.c_str()), "none"});
      return;
    }
    int status = 0;
    args->response->get_StatusCode(&status);
    ComPtr<IStream> content;
    args->response->get_Content(&content);
    ULONGLONG bytes = 0;
    if (content) {
      STATSTG stat{};
      // STATFLAG_NONAME spares the stream's name, which Stat would otherwise allocate for the
      // caller to free. The size stays 0 when there is no content or the stream cannot tell it.
      if (SUCCEEDED(content->Stat(&stat, STATFLAG_NONAME))) bytes = stat.cbSize.QuadPart;
    }
    // The cast is needed because the headers are not offered through the interface. It holds as
    // long as handlers take their responses from CreateWebResourceResponse; an object of another
    // class would make it invalid.
    auto* own = static_cast<ResourceResponse*>(args->response.Get());  // only the environment makes them
    record({"resource", id_, text(uri.c_str()), std::to_string(status), std::to_string(bytes),
            text(own->headers().c_str())});
  }

  static std::map<UINT_PTR, ComPtr<View>>& hanging_views() {
    static std::map<UINT_PTR, ComPtr<View>> views;  // the UI thread's only
    return views;
  }
  static void CALLBACK hang_tick(HWND, UINT, UINT_PTR timer, DWORD) {
    auto found = hanging_views().find(timer);
    if (found == hanging_views().end()) return;
    // Holds the view through this call: stop_hang erases the map's entry, and a handler of the
    // failure may close the view.
    ComPtr<View> view = found->second;
    // The view may have become unusable through its environment, which fails without touching this
    // timer; then the hang ends here instead of being reported again.
    if (!view->usable())
      view->stop_hang();
    else
      view->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }

  HWND parent_;
  std::string id_;
  ComPtr<Environment> environment_;
  UINT_PTR hang_timer_ = 0;
  std::wstring source_ = L"about:blank";  // as a new view's, before its first page commits
  std::vector<std::wstring> filters_;
  bool renderer_failed_ = false;
  // A new document of the frame kind ("top" or "frame"), and the page scripts that run in it, in
  // the order they were added: those whose completion handler ran before it was made.
  void record_document(const char* kind, const std::wstring& uri) {
    const std::string address = text(uri.c_str());
    const bool top = std::string(kind) == "top";
    // The last field is the scripts ready over the scripts added: "2/3" says that the document was
    // made while one script had not completed, or had failed to.
    record({top ? "document" : "frame-document", id_, address,
            std::to_string(scripts_ready_) + "/" + std::to_string(scripts_)});
    // Each ready script has its own record, in the order added, for frames as well as for the
    // page.
    for (const auto& script : page_scripts_)
      if (script.ready) record({"runs", id_, kind, address, script.source});
  }

  struct PageScript {
    std::string source;
    bool ready = false;
  };
  // Only grows, because the completion handlers refer to its elements by index.
  std::vector<PageScript> page_scripts_;
  int scripts_ = 0;
  int scripts_ready_ = 0;  // those whose completion handler ran
  // The last id given out; it is raised before use, so 0 belongs to no navigation.
  UINT64 navigations_ = 0;
  EventList<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventList<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  EventList<ICoreWebView2PermissionRequestedEventHandler> permission_;
  EventList<ICoreWebView2WebMessageReceivedEventHandler> web_message_;
  EventList<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventList<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  EventList<ICoreWebView2NotificationReceivedEventHandler> notification_;
  EventList<ICoreWebView2BasicAuthenticationRequestedEventHandler> authentication_;
  EventList<ICoreWebView2ContextMenuRequestedEventHandler> context_menu_;
  EventList<ICoreWebView2LaunchingExternalUriSchemeEventHandler> external_scheme_;
  EventList<ICoreWebView2AcceleratorKeyPressedEventHandler> keys_;
  // Every notification this view has shown, the oldest first; none is taken out when it is closed.
  std::vector<ComPtr<Notification>> notifications_;
};

namespace {
// Views stay in here after they are closed, and view_of passes over those. This reference is also
// what makes the plain pointer from roads_of valid after that function returns.
std::vector<ComPtr<View>> all_views;  // the UI thread's only
}

// Owns a view and adds what belongs to its place in the window: bounds, visibility, zoom and key
// handlers. It keeps two zoom levels, the page's and the one the host last gave; the user changes
// only the first, and a new document brings it back to the second. Letting go of the controller
// closes the view.
class Controller final : public ICoreWebView2Controller2 {
 public:
  // The view gets a plain pointer and a callback that both lead back here. The view can outlive
  // this object, so the destructor has to clear them.
  explicit Controller(ComPtr<View> view) : view_(std::move(view)) {
    view_->controller = this;
    // The user's own zoom (Ctrl+wheel) is the page's: a new document goes back to the host's.
    view_->document_created = [this] {
      // Nothing is reset or told when the user has not zoomed. With 1.25 from the host and 1.5
      // from the wheel, the next document sets 1.25 and the handlers hear of it.
      if (zoom_factor_ == host_zoom_) return;
      zoom_factor_ = host_zoom_;
      record({"zoom-reset", view_->id(), std::to_string(zoom_factor_)});
      // The event has no arguments; a handler learns the new level from get_ZoomFactor, which is
      // why the level is stored before this call.
      zoom_.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
    };
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2Controller) ||
        IsEqualIID(iid, IID_ICoreWebView2Controller2)) {
      *object = static_cast<ICoreWebView2Controller2*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STANDIN_REFERENCES(Controller)

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (!view) return E_POINTER;
    // After Close, or once the browser process has failed, the view is no longer given out, though
    // it still exists.
    if (!view_->usable()) return INVALID_STATE;
    *view = view_.Get();
    view_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (!view_->usable()) return INVALID_STATE;
    visible_ = visible != FALSE;
    record({"visible", view_->id(), visible ? "1" : "0"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT area) override {
    if (!view_->usable()) return INVALID_STATE;
    // Recorded as left, top, right, bottom, so the last two are edges and not a width and a
    // height. Nothing is stored.
    record({"bounds", view_->id(),
            std::to_string(area.left) + "," + std::to_string(area.top) + "," + std::to_string(area.right) + "," +
                std::to_string(area.bottom)});
    return S_OK;
  }
  // A change of the level tells the ZoomFactorChanged handlers, as the runtime does.
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    if (!view_->usable()) return INVALID_STATE;
    record({"zoom", view_->id(), std::to_string(zoom)});
    // Taken over even when the level does not change. If the user has zoomed to 1.5 and the host
    // then gives 1.5, no event follows, but the next document now stays at 1.5 instead of going
    // back to the older level.
    host_zoom_ = zoom;
    // An equal level is not a change, so a handler that puts back the level it was just told of
    // does not set off another event.
    if (zoom == zoom_factor_) return S_OK;
    zoom_factor_ = zoom;
    zoom_.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    if (!view_->usable()) return INVALID_STATE;
    *zoom = zoom_factor_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                  EventRegistrationToken* token) override {
    // Unlike the view's handlers, this one leaves no record and cannot be made to fail by a test.
    if (!view_->usable()) return INVALID_STATE;
    return zoom_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override {
    return zoom_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    return view_->usable() ? S_OK : INVALID_STATE;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return view_->usable() ? S_OK : INVALID_STATE;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Clears the callback first, so that no document can reset the zoom of a closed controller.
    // Calling Close twice does no harm, as the view closes only once.
    view_->document_created = nullptr;
    view_->close();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
    if (!view_->usable()) return INVALID_STATE;
    // The order is alpha, red, green, blue: opaque white is recorded as "255,255,255,255" and
    // opaque red as "255,255,0,0".
    record({"background", view_->id(),
            std::to_string(colour.A) + "," + std::to_string(colour.R) + "," + std::to_string(colour.G) + "," +
                std::to_string(colour.B)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
    if (!view_->usable()) return INVALID_STATE;
    return out_flag(visible_ ? TRUE : FALSE, value);
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    // Tested before the view is asked, so a failure a test wants comes as E_FAIL even on a view
    // that is no longer usable.
    if (should_fail("add_AcceleratorKeyPressed")) return E_FAIL;
    return view_->add_accelerator_key(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return view_->remove_accelerator_key(token);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }

 public:
  // The user zooms the page with Ctrl and the wheel: the page's level changes, not the host's.
  LRESULT user_zoom(double level) {
    if (!view_->usable()) return 0;
    record({"user-zoom", view_->id(), std::to_string(level)});
    // The level was already there: the action counts as done, but no handler is called.
    if (level == zoom_factor_) return 1;
    // The host's level is left alone, and that difference is what the next document's reset looks
    // for.
    zoom_factor_ = level;
    zoom_.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
    return 1;
  }

 private:
  // Both links back are cut before the view closes, because all_views keeps the view longer than
  // this object lives.
  ~Controller() {  // a controller let go of ends its view
    view_->document_created = nullptr;
    view_->controller = nullptr;
    view_->close();
  }
  ComPtr<View> view_;
  EventList<ICoreWebView2ZoomFactorChangedEventHandler> zoom_;
  double zoom_factor_ = 1.0;  // the page's, which the user's Ctrl+wheel changes
  double host_zoom_ = 1.0;    // the level the program last gave
  bool visible_ = true;       // a new controller's, as the runtime's
};

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) {
  // The completion handler is the only way to give the controller back, so without one there is
  // nothing to do.
  if (!done) return E_POINTER;
  if (ended) return INVALID_STATE;
  // A handle of a window that no longer exists is refused here, at the call. It is not tested
  // again when the work is done.
  if (!IsWindow(parent)) return E_INVALIDARG;
  if (should_fail("CreateCoreWebView2Controller")) return E_FAIL;
  record({"controller-asked", window_id(parent)});
  // The lambda holds the environment and the handler, so both are still there when it runs,
  // whatever the program releases in between.
  later([self = ComPtr<Environment>(this), parent,
         done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(done)] {
    // Asked again, because the browser process may have failed since the call was accepted. The
    // program then hears of it through its handler, with E_FAIL and no controller.
    if (should_fail("controller-completed") || self->ended) {
      done->Invoke(E_FAIL, nullptr);
      return;
    }
    // This local pointer is the only lasting reference to the new controller. A handler that keeps
    // the controller must add its own; otherwise the controller goes away when this block ends,
    // and its view closes with it.
    auto controller = make_controller(parent, self);
    // Recorded before the handler runs, so what the program does with the controller follows it in
    // the record.
    record({"controller", window_id(parent)});
    done->Invoke(S_OK, controller.Get());
  });
  return S_OK;
}

#pragma GCC diagnostic pop

// Finds the newest open view of a window, or null. A window can have had several, for instance
// when the program made a new one after a failure, so the search goes from the end. A view whose
// browser process has failed but which is not closed is still found, which is why callers also ask
// usable().
ComPtr<View> view_of(HWND parent) {
  for (auto it = all_views.rbegin(); it != all_views.rend(); ++it)
    if ((*it)->parent() == parent && !(*it)->closed) return *it;
  return nullptr;
}

ComPtr<ICoreWebView2Environment> make_environment(ICoreWebView2EnvironmentOptions* options,
                                                  const std::wstring& folder) {
  std::string schemes;
  ComPtr<ICoreWebView2EnvironmentOptions4> with_schemes;
  // A program may give no options, or options without custom schemes; either way the environment
  // is made and only the records are missing.
  if (options && SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions4,
                                                   reinterpret_cast<void**>(with_schemes.GetAddressOf())))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    // The array and the reference to each registration in it belong to the caller, so each entry
    // is released in the loop and the array is freed after it.
    if (SUCCEEDED(with_schemes->GetCustomSchemeRegistrations(&count, &list))) {
      for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        // Set beforehand, so that a registration whose getters fail is recorded without these
        // properties and not with stray values.
        BOOL secure = FALSE, authority = FALSE;
        list[i]->get_SchemeName(&name);
        list[i]->get_TreatAsSecure(&secure);
        list[i]->get_HasAuthorityComponent(&authority);
        record({"scheme", text(name), secure ? "secure" : "-", authority ? "authority" : "-"});
        CoTaskMemFree(name);
        list[i]->Release();
      }
      CoTaskMemFree(list);
    }
  }
  LPWSTR target = nullptr;
  if (options && SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&target))) {
    record({"target-version", text(target)});
    // The options hand out a copy allocated for the caller, which is freed once its text is in the
    // record.
    CoTaskMemFree(target);
  }
  ComPtr<ICoreWebView2Environment> environment;
  environment.Attach(new Environment(folder));
  return environment;
}

// Builds a view and the controller that owns it. The reference returned is the controller's first;
// when the last one goes, the view closes, though all_views still holds it.
ComPtr<ICoreWebView2Controller> make_controller(HWND parent, ComPtr<ICoreWebView2Environment> environment) {
  ComPtr<View> view;
  // The cast back to the class is right only for an environment from make_environment, the one
  // place that creates them.
  view.Attach(new View(parent, static_cast<Environment*>(environment.Get())));
  all_views.push_back(view);
  ComPtr<ICoreWebView2Controller> controller;
  controller.Attach(new Controller(view));
  return controller;
}

// A navigation set off by the user, such as a click on a link, so it is marked TRUE; those from
// Navigate and Reload are marked FALSE. Whether the view is usable is left to start_navigation.
LRESULT fire_navigation(HWND parent, const std::wstring& uri) {
  auto view = view_of(parent);
  return view ? view->start_navigation(uri, TRUE) : 0;
}

// The fire_ functions share one way of answering: 0 when the window has no usable view, and
// otherwise the number the view's method gives.
LRESULT fire_new_window(HWND parent, const std::wstring& uri, bool user) {
  auto view = view_of(parent);
  return view && view->usable() ? view->new_window(uri, user ? TRUE : FALSE) : 0;
}

LRESULT fire_basic_authentication(HWND parent, const std::wstring& uri) {
  auto view = view_of(parent);
  return view && view->usable() ? view->basic_authentication(uri) : 0;
}

LRESULT fire_external_scheme(HWND parent, const std::wstring& uri, const std::wstring& origin, bool user) {
  auto view = view_of(parent);
  return view && view->usable() ? view->external_scheme(uri, origin, user ? TRUE : FALSE) : 0;
}

LRESULT fire_context_menu(HWND parent, const std::wstring& names, const std::wstring& target) {
  auto view = view_of(parent);
  return view && view->usable() ? view->context_menu(names, target) : 0;
}

// The pointer carries no reference for the caller. Null means that the window has no open view; an
// unusable one is still returned and has to be asked through roads_usable.
ViewRoads* roads_of(HWND parent) {
  auto view = view_of(parent);
  return view.Get();  // all_views keeps it
}

LRESULT fire_key(HWND parent, UINT virtual_key, const std::string& modifiers, bool repeated) {
  auto view = view_of(parent);
  // The handlers get the controller as their sender, so a view whose controller has gone cannot
  // take a key.
  return view && view->usable() && view->controller ? view->key(view->controller, virtual_key, modifiers, repeated) : 0;
}

LRESULT fire_permission(HWND parent, int kind, const std::wstring& uri) {
  auto view = view_of(parent);
  // The 0 here is distinct from every answer of the view, which start at 10.
  return view && view->usable() ? view->permission(kind, uri) : 0;
}

LRESULT fire_frame_document(HWND parent, const std::wstring& uri) {
  auto view = view_of(parent);
  // Needs no test of usable() of its own, as frame_document makes it.
  return view ? view->frame_document(uri) : 0;
}

LRESULT fire_web_message(HWND parent, const std::wstring& source, const std::wstring& message, bool is_string) {
  auto view = view_of(parent);
  return view && view->usable() ? view->web_message(source, message, is_string) : 0;
}

LRESULT fire_notification(HWND parent, const std::wstring& origin, const std::wstring& title, const std::wstring& body,
                          const std::wstring& tag) {
  auto view = view_of(parent);
  return view && view->usable() ? view->notification(origin, title, body, tag) : 0;
}

LRESULT fire_notification_close(HWND parent, const std::wstring& tag) {
  auto view = view_of(parent);
  // Here 2 means that the view has no notification with this tag, and 0 that there is no view to
  // ask.
  return view && view->usable() ? view->close_notification(tag) : 0;
}

// A browser process that ends takes every view of its environment with it, and each hears of
// it; a renderer's failure is the one view's.
LRESULT fire_hang(HWND parent, UINT interval) {
  auto view = view_of(parent);
  if (!view || !view->usable()) return 0;
  // An interval of 0 ends the hang, as if the page answered again; any other starts it anew. Both
  // answer 1, even when there was no hang to end.
  if (interval)
    view->start_hang(interval);
  else
    view->stop_hang();
  return 1;
}

LRESULT fire_user_zoom(HWND parent, double level) {
  auto view = view_of(parent);
  if (!view || !view->usable() || !view->controller) return 0;
  // The cast is right because only the constructor of Controller sets this pointer, and user_zoom
  // is not part of the interface.
  return static_cast<Controller*>(view->controller)->user_zoom(level);
}

LRESULT fire_process_failed(HWND parent, int kind) {
  auto view = view_of(parent);
  if (!view || !view->usable()) return 0;
  // The other kinds of failure concern this view only and leave it usable, so that the program can
  // reload it.
  if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    view->process_failed(kind);
    return 1;
  }
  Environment& environment = view->environment();
  // The views are gathered before anything is told, with a reference to each. A handler may make a
  // new view at once, which would add to all_views while it is being walked, or may close one of
  // these.
  std::vector<ComPtr<View>> hearing;
  // Views of other environments have a browser process of their own and are left out, and so are
  // closed ones: with three views here, one of them closed, two hear of the failure.
  for (auto& each : all_views)
    if (&each->environment() == &environment && !each->closed) hearing.push_back(each);
  // Ended before the handlers run, so that a program which still tries to use a view from its
  // handler gets INVALID_STATE, as after a real failure. The folder is held from here until the
  // last of these views is closed.
  environment.browser_failed();
  // A handler that closes its view here counts it off; when the last has done so, the environment
  // starts the delayed release of its folder.
  for (auto& each : hearing) each->process_failed(kind);
  return 1;
}

}  // namespace standin
