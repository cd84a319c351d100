// Fakes of the web view's COM objects, for driving a window of the Win32 host where the web
// view's runtime cannot run (Wine has none): a controller and its view that record what the window
// asks of them (event handlers, settings, page scripts, navigations) and let a test post web
// messages as a page would. What the window does not use answers E_NOTIMPL.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <WebView2.h>

#include "platform/windows/com_callback.h"

namespace obrin::windows::test {

// A string as the web view hands them out: the caller frees it with CoTaskMemFree.
inline LPWSTR co_string(const std::wstring& text) {
  // Room for the terminating zero is added before the size is turned into bytes. The memory has to
  // come from CoTaskMemAlloc because the receiver frees it with the matching call.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // A failed allocation is passed on as null. The copy ends at the first zero character, so a text
  // with one inside would arrive shortened.
  if (copy) wcscpy(copy, text.c_str());
  return copy;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through its own type only

// Settings that keep the three switches a test may want to look at. Tests read the public fields
// directly; through COM only the web message switch can be read back.
class FakeSettings final : public ICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Names this one interface to the shared helper; extensions such as ICoreWebView2Settings2 are
    // not among what this class implements.
    return query_one_interface<ICoreWebView2Settings>(this, IID_ICoreWebView2Settings, iid, object);
  }
  // All the fakes leave their counting to a ComReferences member, which gets the object itself on
  // release so that it can delete it by its exact type.
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* enabled) override {
    *enabled = web_messages;
    return S_OK;
  }
  // Only stores the value. FakeView::post_message does not consult it, so a test that messages are
  // turned off has to look at the field.
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override {
    web_messages = enabled;
    return S_OK;
  }
  // The calls that answer E_NOTIMPL leave their output untouched, so a caller must check the
  // result before it reads the value.
  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  // Recorded although the getter above is not implemented: the window sets this, and the test
  // looks at status_bar.
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) override {
    status_bar = enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
    dev_tools = enabled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }

  BOOL web_messages = TRUE;  // the runtime's default: pages may post messages
  // Both start as TRUE, so a FALSE seen later proves that the window turned the switch off.
  BOOL status_bar = TRUE, dev_tools = TRUE;

 private:
  // The destructor is private, so only the reference count can end the object. This rules out an
  // instance on the stack or a stray delete, and it is why ComReferences must be a friend.
  friend class ComReferences<FakeSettings>;
  ~FakeSettings() = default;
  ComReferences<FakeSettings> references_;
};

// One message that a page posted with window.chrome.webview.postMessage(text).
class FakeWebMessage final : public ICoreWebView2WebMessageReceivedEventArgs {
 public:
  // The message owns its strings, so it stays valid for a handler that keeps a reference after the
  // post has returned.
  FakeWebMessage(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2WebMessageReceivedEventArgs>(
        this, IID_ICoreWebView2WebMessageReceivedEventArgs, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

  // Each call hands out a fresh copy, which the caller has to free; the message keeps its own.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = co_string(source_);
    return S_OK;
  }
  // The text hi comes out as "hi" with the quotes, which is how JSON writes a string.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    *value = co_string(L"\"" + text_ + L"\"");  // the tests' texts need no escapes
    return S_OK;
  }
  // Succeeds for every message because this fake carries strings only. The real runtime answers
  // with an error when the page posted something other than a string.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = co_string(text_);
    return S_OK;
  }

 private:
  friend class ComReferences<FakeWebMessage>;
  ~FakeWebMessage() = default;
  ComReferences<FakeWebMessage> references_;
  std::wstring source_, text_;
};

// The view: page scripts are taken at once, a navigation commits at once (its address becomes the
// view's Source), and the handlers the window adds are kept for the test to fire.
class FakeView final : public ICoreWebView2 {
 public:
  // Attach takes over the reference that the new object starts with. Assigning the raw pointer
  // would add a second one, and the settings would never be freed.
  FakeView() { settings.Attach(new FakeSettings()); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2>(this, IID_ICoreWebView2, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
    *value = settings.Get();
    // COM gives the caller a reference of its own, which it will release. Without this call, that
    // release would use up the view's reference and free the settings too early.
    settings->AddRef();
    return S_OK;
  }
  // Gives an empty string until the first navigation, unless the test has set the public field
  // itself.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = co_string(source);
    return S_OK;
  }
  // Records the address and commits it in one step. No navigation event is fired, so a window
  // waiting for a start or a completion does not hear of one from here.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigations.emplace_back(uri);
    source = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // Checked first, so a refused script is neither recorded nor reported to the completion
    // handler.
    if (refuse.count("AddScriptToExecuteOnDocumentCreated")) return E_ACCESSDENIED;
    scripts.emplace_back(script);
    // The handler runs inside this call, before the window has the result in hand, whereas the
    // real runtime answers later. Every script gets the same id, which does no harm as removal is
    // not implemented.
    if (done) done->Invoke(S_OK, L"script");
    return S_OK;
  }
  // The script is neither run nor recorded. The answer "null" is the JSON that the runtime gives
  // for a script without a result.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    if (done) done->Invoke(S_OK, L"null");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    if (refuse.count("add_WebMessageReceived")) return E_ACCESSDENIED;
    // Building the ComPtr from the raw pointer adds a reference, so the handler lives on after the
    // window releases its own.
    message_handlers.emplace_back(handler);
    // Taken after the insertion, so tokens count from 1: the first handler gets 1, the second 2.
    token->value = static_cast<INT64>(message_handlers.size());
    return S_OK;
  }
  // Kept by the window, not fired by these tests.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                   EventRegistrationToken*) override {
    // The handler is dropped without a reference and the token is left unwritten. A test can
    // therefore check only how the window takes a refusal, not what the handler does. The similar
    // registrations below work the same way.
    return refuse.count("add_NavigationStarting") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return refuse.count("add_NewWindowRequested") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return refuse.count("add_PermissionRequested") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return refuse.count("add_WebResourceRequested") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    // The filter itself is not recorded, so a test can't tell from here which addresses the window
    // asked for.
    return refuse.count("AddWebResourceRequestedFilter") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken*) override {
    if (refuse.count("add_ProcessFailed")) return E_ACCESSDENIED;
    // Kept so that a test can play a crashed process by invoking the handlers itself; no method of
    // this view does it. The token stays unwritten.
    failure_handlers.emplace_back(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    // Only counted: source and navigations do not change, which lets a test tell a reload from a
    // new navigation to the same address.
    ++reloads;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // None of the remove calls is implemented, not even for events that can be registered above.
  // What a window has added stays until the view is freed.
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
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
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                    EventRegistrationToken*) override {
    // Unlike the calls around it this one succeeds, since the default is to accept the
    // registration. The handler is not kept, so no completion is ever reported.
    return refuse.count("add_NavigationCompleted") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    // Accepted or refused by name like the top-level navigation event; the handler is dropped here
    // too.
    return refuse.count("add_FrameNavigationStarting") ? E_ACCESSDENIED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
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
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // Messages from the window to the page are not supported, in either form. Only the other
  // direction works, through post_message.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return E_NOTIMPL; }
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
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return E_NOTIMPL; }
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
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

  // A page posts a message: every handler the window added gets it, from the given document.
  void post_message(const std::wstring& document, const std::wstring& text) {
    // Holds the message for the length of the call. A handler that wants it afterwards must add a
    // reference of its own.
    ComPtr<FakeWebMessage> message;
    // The document is passed in rather than taken from source, so a test can post as a page other
    // than the one the view has committed.
    message.Attach(new FakeWebMessage(document, text));
    // The handlers share one message and run in the order they were added, on the caller's thread.
    // Their results are ignored, so a failing one does not stop the rest. A handler must not add
    // another message handler while it runs, as the vector being walked could then move.
    for (auto& handler : message_handlers) handler->Invoke(this, message.Get());
  }

  // Typed as the fake rather than the interface, so that tests reach its fields without a query.
  ComPtr<FakeSettings> settings;
  // For example, with "add_WebMessageReceived" in the set that call answers E_ACCESSDENIED. It has
  // to be filled before the window makes the call. A name that no method checks for, such as a
  // misspelt one, changes nothing and raises no error.
  std::set<std::string> refuse;  // the registrations this view refuses, by method name
  // The ComPtrs keep the handlers alive for as long as the view lives.
  std::vector<ComPtr<ICoreWebView2ProcessFailedEventHandler>> failure_handlers;
  int reloads = 0;
  std::wstring source;  // the committed document's address
  // Both are in the order of the calls with repeats kept, so a test can check sequence as well as
  // content.
  std::vector<std::wstring> navigations, scripts;
  std::vector<ComPtr<ICoreWebView2WebMessageReceivedEventHandler>> message_handlers;

 private:
  friend class ComReferences<FakeView>;
  ~FakeView() = default;
  ComReferences<FakeView> references_;
};

// The controller of one view; it offers none of the later controller interfaces.
class FakeController final : public ICoreWebView2Controller {
 public:
  // The controller keeps its own reference to the view. A test can hold another to the same
  // object, to inspect what the window did and to post messages.
  explicit FakeController(ComPtr<FakeView> view) : view_(std::move(view)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2Controller>(this, IID_ICoreWebView2Controller, iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.add_reference(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.release(this); }

  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = view_.Get();
    // The reference for the caller, as in get_Settings. Each call gives the same view, so what the
    // window registers through one pointer is seen through all of them.
    view_->AddRef();
    return S_OK;
  }
  // This and the calls for bounds, zoom, focus and position report success but record nothing.
  // They let the window go through its usual steps; a test can't check their values here.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    // The handler is dropped and the token stays as the caller left it, so zoom changes are never
    // reported.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  // Leaves the view and its handlers as they are, so a test can still post a message after the
  // window has closed its controller.
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  // Nothing was stored by the setters above, so there is no value to give back.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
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
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken* token) override {
    // The one registration on the controller that writes a token. A constant is enough because the
    // handler is not kept and removal is not implemented.
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }

 private:
  friend class ComReferences<FakeController>;
  ~FakeController() = default;
  ComReferences<FakeController> references_;
  // Released together with the controller, which frees the view unless the window or the test
  // still holds a reference.
  ComPtr<FakeView> view_;
};

#pragma GCC diagnostic pop

}  // namespace obrin::windows::test
