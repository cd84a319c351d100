#include "platform/windows/content_handlers.h"

#include <memory>
#include <vector>

#include "platform/windows/com_callback.h"
#include "platform/windows/later_version.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {
HRESULT apply_content_settings(ICoreWebView2* view) {
  ComPtr<ICoreWebView2Settings> settings;
  HRESULT result = view->get_Settings(&settings);
  if (FAILED(result) || !settings) return FAILED(result) ? result : E_POINTER;
  if (FAILED(result = settings->put_AreDevToolsEnabled(FALSE))) return result;
  if (FAILED(result = settings->put_IsStatusBarEnabled(FALSE))) return result;
  if (auto keys = later_version<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3))
    if (FAILED(result = keys->put_AreBrowserAcceleratorKeysEnabled(FALSE))) return result;
  if (auto forms = later_version<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4)) {
    if (FAILED(result = forms->put_IsPasswordAutosaveEnabled(FALSE))) return result;
    if (FAILED(result = forms->put_IsGeneralAutofillEnabled(FALSE))) return result;
  }
  return S_OK;
}

HRESULT install_content_handlers(ICoreWebView2* view, ICoreWebView2Controller* controller, ContentHooks hooks) {
  auto shared = std::make_shared<ContentHooks>(std::move(hooks));
  EventRegistrationToken token;
  return register_in_turn({
      [&] {
        auto authenticating = later_version<ICoreWebView2_10>(view, IID_ICoreWebView2_10);
        if (!authenticating) return S_OK;
        return authenticating->add_BasicAuthenticationRequested(
            callback<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                     IID_ICoreWebView2BasicAuthenticationRequestedEventHandler>(
                [shared](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
                  LPWSTR uri = nullptr;
                  if (FAILED(args->get_Uri(&uri))) {
                    CoTaskMemFree(uri);
                    return args->put_Cancel(TRUE);
                  }
                  const std::string address = take_co_string(uri);
                  const bool top_document = shared->top_document_address && shared->top_document_address() == address;
                  if (!shared->authentication_allowed || !shared->authentication_allowed(address, top_document))
                    args->put_Cancel(TRUE);
                  return S_OK;
                })
                .Get(),
            &token);
      },
      [&] {
        auto menus = later_version<ICoreWebView2_11>(view, IID_ICoreWebView2_11);
        if (!menus) return S_OK;
        return menus->add_ContextMenuRequested(
            callback<ICoreWebView2ContextMenuRequestedEventHandler, IID_ICoreWebView2ContextMenuRequestedEventHandler>(
                [shared](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                  handle_context_menu(args, shared->context_menu);
                  return S_OK;
                })
                .Get(),
            &token);
      },
      // The runtime's own prompt for another program's scheme never shows: the window's rule hands
      // on what it lets through (http, https, mailto) itself.
      [&] {
        auto launching = later_version<ICoreWebView2_18>(view, IID_ICoreWebView2_18);
        if (!launching) return S_OK;
        return launching->add_LaunchingExternalUriScheme(
            callback<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                     IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                [shared](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                  args->put_Cancel(TRUE);
                  LPWSTR uri = nullptr;
                  if (FAILED(args->get_Uri(&uri))) {
                    CoTaskMemFree(uri);
                    return S_OK;
                  }
                  const std::string address = take_co_string(uri);
                  BOOL user_initiated = FALSE;
                  const bool by_user = SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated;
                  if (shared->external_address) shared->external_address(address, by_user);
                  return S_OK;
                })
                .Get(),
            &token);
      },
      [&] {
        auto key_taken = std::make_shared<UINT>(0);  // the key the program took at its last press
        return controller->add_AcceleratorKeyPressed(
            callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
                     IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
                [shared, key_taken](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                  COREWEBVIEW2_KEY_EVENT_KIND kind;
                  UINT key = 0;
                  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
                  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                      kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                    return S_OK;
                  const VirtualKeyPress press{key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0,
                                              GetKeyState(VK_MENU) < 0};
                  if (const auto zoom = zoom_key(press)) {
                    if (!shared->zoom) return S_OK;  // a window without zoom leaves the keys to the page
                    args->put_Handled(TRUE);
                    shared->zoom(*zoom);
                    return S_OK;
                  }
                  // A key held down repeats: one command per press; the repeats of a key the program took
                  // are the program's too, and do nothing.
                  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
                  if (SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown) {
                    if (key == *key_taken) args->put_Handled(TRUE);
                    return S_OK;
                  }
                  *key_taken = 0;
                  const KeyPress named = window_key(press);
                  if (named.key.empty() || !shared->key_pressed) return S_OK;
                  if (shared->key_pressed(named)) {
                    *key_taken = key;
                    args->put_Handled(TRUE);
                  }
                  return S_OK;
                })
                .Get(),
            &token);
      },
  });
}

}  // namespace obrin::windows
