// The methods of the web view's later interface versions that the program does not use: each
// answers E_NOTIMPL (the view itself implements the events the program registers: HTTP
// authentication, the context menu, other programs' schemes, notifications). Each is an override of the SDK's own
// declaration, so the compiler holds the list to the SDK's header.
#pragma once

#include <WebView2.h>

namespace standin {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through their own types only

// Lets a view class cover the long WebView2 interface chain without writing out each method:
// ICoreWebView2_24 inherits from the earlier versions one after another, so this single base
// reaches them all. It holds no state and stays abstract, because IUnknown, the first
// ICoreWebView2 and some later methods have no body here; a derived class must supply those before
// it can be created. To give a method real behaviour, override it in the derived class, whose body
// then replaces the one here. Deleting a body here makes the method pure again, and the derived
// class must then define it.
class ViewUnusedVersions : public ICoreWebView2_24 {
 public:
  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                                            EventRegistrationToken*) override {
    // E_NOTIMPL is a failure HRESULT (0x80004001, negative as a signed number), so FAILED() is
    // true for it. The handler is neither kept nor given a reference, and the token is left
    // unwritten.
    return E_NOTIMPL;
  }
  // Nothing was registered, so there is nothing to undo whatever token arrives; a caller that
  // ignores the result of its cleanup loses nothing.
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    // No navigation begins, so a caller must take this result as the end of the attempt and not
    // wait for navigation events from it.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
  // The out pointer is not even set to null: a caller that skips the HRESULT reads whatever its
  // variable held before. No reference is handed out, so there is nothing to release.
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override { return E_NOTIMPL; }
  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  // The BOOL stays as the caller left it, so a failure must not be read as "not suspended".
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    // The host name and folder are dropped, so no mapping exists afterwards for the matching Clear
    // method to remove.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  // ICoreWebView2_4
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override {
    // ICoreWebView2_4 also declares the add and remove methods for DownloadStarting. They have no
    // body here and remain pure until the derived class defines them.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_5
  HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ClientCertificateRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_6
  HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() override { return E_NOTIMPL; }
  // ICoreWebView2_7
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler*) override {
    // The completion handler is not called, now or later. Code that waits for it after a failed
    // call would wait without end, so the returned HRESULT has to decide.
    return E_NOTIMPL;
  }
  // ICoreWebView2_8
  HRESULT STDMETHODCALLTYPE add_IsMutedChanged(ICoreWebView2IsMutedChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL*) override { return E_NOTIMPL; }
  // The value is discarded: setting TRUE and then calling get_IsMuted gives two failures, not a
  // stored TRUE.
  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
                                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDocumentPlayingAudioChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL*) override { return E_NOTIMPL; }
  // ICoreWebView2_9
  HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  get_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  put_DefaultDownloadDialogCornerAlignment(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT) override {
    // The enum is passed by value here and by pointer in the getter; with the wrong form, override
    // would match no base method and the build would stop.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT) override { return E_NOTIMPL; }
  // ICoreWebView2_11
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    // Only the session variant is answered here. The plain CallDevToolsProtocolMethod belongs to
    // the first ICoreWebView2 and is left to the derived class.
    return E_NOTIMPL;
  }
  // ICoreWebView2_12
  HRESULT STDMETHODCALLTYPE add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // No string is allocated, so the caller has nothing to free with CoTaskMemFree and must not pass
  // on the unwritten pointer.
  HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR*) override { return E_NOTIMPL; }
  // ICoreWebView2_13
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile**) override { return E_NOTIMPL; }
  // ICoreWebView2_14
  HRESULT STDMETHODCALLTYPE
  ClearServerCertificateErrorActions(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*) override {
    // The ServerCertificateErrorDetected pair of this same version is not overridden here, so the
    // derived class has to define it.
    return E_NOTIMPL;
  }
  // ICoreWebView2_15
  HRESULT STDMETHODCALLTYPE add_FaviconChanged(ICoreWebView2FaviconChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                       ICoreWebView2GetFaviconCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_16
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PrintToPdfStream(ICoreWebView2PrintSettings*,
                                             ICoreWebView2PrintToPdfStreamCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_17
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS,
                                                     LPCWSTR) override {
    // The buffer is not touched or referenced; its ownership stays entirely with the caller.
    return E_NOTIMPL;
  }
  // ICoreWebView2_19
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_20
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32*) override { return E_NOTIMPL; }
  // ICoreWebView2_21
  HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(LPCWSTR,
                                                    ICoreWebView2ExecuteScriptWithResultCompletedHandler*) override {
    // Separate from the first interface's ExecuteScript, which stays pure here: a body for one
    // does not serve callers of the other.
    return E_NOTIMPL;
  }
  // ICoreWebView2_22
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) override {
    // The filter is not recorded. AddWebResourceRequestedFilter, without source kinds, is a
    // different method that the derived class must define.
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) override {
    return E_NOTIMPL;
  }
  // ICoreWebView2_23
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJsonWithAdditionalObjects(LPCWSTR,
                                                                      ICoreWebView2ObjectCollectionView*) override {
    // Nothing reaches the page, and the call does not fall back to PostWebMessageAsJson without
    // the objects.
    return E_NOTIMPL;
  }
};

#pragma GCC diagnostic pop

}  // namespace standin
