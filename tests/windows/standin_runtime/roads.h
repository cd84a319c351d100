// The stand-in's roads of a page that do not end in a plain committed page: navigations that fail
// with their error kinds, redirects (a second start of the same navigation), server certificates
// the runtime refuses, downloads with their operations, and what a context menu is asked over.
// Each is fired by a test's command and answers as the interface description says the runtime
// does.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <optional>
#include <string>
#include <vector>

#include "com_object.h"
#include "standin.h"
#include "view_unused.h"

namespace standin {

class DownloadOperation;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through their own types only

// The view's events of these roads; the view itself (objects.cpp) gives what they need of it.
class ViewRoads : public ViewUnusedVersions {
 public:
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return add("add_NavigationCompleted", navigation_completed_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    return add("add_FrameNavigationStarting", frame_navigation_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    return frame_navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    return add("add_DownloadStarting", download_starting_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    return download_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler, EventRegistrationToken* token) override {
    return add("add_ServerCertificateErrorDetected", certificate_error_, handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ServerCertificateErrorDetected(EventRegistrationToken token) override {
    return certificate_error_.remove(token);
  }

  // What the view gives.
  virtual bool roads_usable() const = 0;
  virtual const std::string& roads_id() const = 0;
  virtual UINT64 roads_navigation_id() = 0;
  // Fires the view's NavigationStarting handlers: true when they let the navigation go on.
  virtual bool roads_starting(const std::wstring& uri, BOOL user, BOOL redirected, UINT64 id) = 0;
  // The navigation's document commits: the view shows it.
  virtual void roads_commit(const std::wstring& uri) = 0;
  // A frame's navigation starts: the FrameNavigationStarting handlers hear of it.
  virtual void roads_frame_starting(const std::wstring& uri, UINT64 id) = 0;

  // The end of every top-level navigation, as the runtime tells it.
  void navigation_completed(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status);

  // The test's commands; each answers the number the test reads.
  LRESULT failed_navigation(const std::wstring& uri, int status);
  LRESULT redirect(const std::wstring& uri, const std::wstring& to);
  LRESULT certificate_error(const std::wstring& uri, int status);
  LRESULT download(const std::wstring& uri, const std::wstring& name, INT64 total, const std::string& how, BOOL user);
  LRESULT download_bytes(std::size_t number, INT64 bytes);
  LRESULT download_end(std::size_t number, const std::string& how, int reason);

 protected:
  template <class Handler>
  HRESULT add(const char* name, EventList<Handler>& list, Handler* handler, EventRegistrationToken* token) {
    if (!roads_usable()) return INVALID_STATE;
    if (should_fail(name)) return E_FAIL;
    record({"handler", roads_id(), name});
    return list.add(handler, token);
  }
  EventList<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;

 private:
  EventList<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventList<ICoreWebView2DownloadStartingEventHandler> download_starting_;
  EventList<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_error_;
  std::vector<ComPtr<ICoreWebView2DownloadOperation>> downloads_;  // the stand-in's own DownloadOperation
};

#pragma GCC diagnostic pop

// The view of the parent window, as its roads (objects.cpp); null when there is none.
ViewRoads* roads_of(HWND parent);

// What a context menu is asked over, from a test's description: "|" between facts, each one of
// "image", "editable", "selection", "frame", "link=address", "source=address".
ComPtr<ICoreWebView2ContextMenuTarget> make_context_menu_target(const std::wstring& description);

// A deferral whose Complete runs the work, once.
ComPtr<ICoreWebView2Deferral> make_deferral(std::string what, std::function<void()> completed);

// A test's command of these roads; none when the command is not one of them.
std::optional<LRESULT> run_road_command(const std::vector<std::string>& fields);

}  // namespace standin
