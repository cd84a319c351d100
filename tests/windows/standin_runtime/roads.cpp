/*
 * Plays the browser runtime's side of navigations, refused certificates and downloads, so that a
 * test can drive them by command. run_road_command finds the view by its window handle and calls
 * one of its methods, which raises the matching events to the host and records what came of them.
 * The event arguments keep the host's answers in plain fields, read as soon as the event has
 * fired, so the host must decide inside its handler. Downloads outlive their command: they stay in
 * downloads_, and later commands reach them by the number that download() answered with.
 */
#include "roads.h"

#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "com_object.h"

namespace standin {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // deleted through their own types only

namespace {

// An empty path comes back when the shell knows no such folder; joined with a file name, that
// leaves the bare name, a relative path.
std::filesystem::path default_download_folder() {
  wchar_t* folder = nullptr;
  std::filesystem::path path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder)) && folder) path = folder;
  // The shell's string belongs to the caller and is freed on failure too; CoTaskMemFree accepts
  // null. The text is already copied into path by now.
  CoTaskMemFree(folder);
  return path;
}

// States other than the two named cases read as completed, so a new state needs its own case here.
const char* state_name(COREWEBVIEW2_DOWNLOAD_STATE state) {
  switch (state) {
    case COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS:
      return "in-progress";
    case COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED:
      return "interrupted";
    default:
      return "completed";
  }
}

// Runs its callback once, at the first Complete. An empty completed_ marks it as spent, so the
// callback passed in must not be empty: the very first Complete would then be taken for a second
// one.
class Deferral final : public ICoreWebView2Deferral {
 public:
  Deferral(std::string what, std::function<void()> completed)
      : what_(std::move(what)), completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2Deferral>(this, IID_ICoreWebView2Deferral, iid, object);
  }
  STANDIN_REFERENCES(Deferral)
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!completed_) {
      contract(what_ + " Deferral.Complete", "Complete may be called only once.");
      return INVALID_STATE;
    }
    // Emptied before the work runs, so a Complete called from within the work is reported as a
    // repeat instead of running it again. The work runs from a local and no member is touched
    // after it, so it may let go of the last reference to this object.
    auto work = std::exchange(completed_, nullptr);
    work();
    return S_OK;
  }

 private:
  // Private, so that outside code can neither delete the object nor put it on the stack: its life
  // is left to its references.
  ~Deferral() = default;
  std::string what_;
  std::function<void()> completed_;
};

// What was clicked, told by facts split at bars. "image|source=pic.png|frame" gives the image
// kind, the source pic.png and a request from outside the main frame. Unknown facts are skipped,
// and of two link= facts the later one stays. A value cannot hold a bar itself, as it would be cut
// there.
class ContextMenuTarget final : public ICoreWebView2ContextMenuTarget {
 public:
  explicit ContextMenuTarget(const std::wstring& description) {
    std::size_t start = 0;
    // start may equal the size: an empty description, or one ending in a bar, gives one last empty
    // fact that matches nothing. The loop leaves by the break once no bar is left.
    while (start <= description.size()) {
      const auto bar = description.find(L'|', start);
      const auto fact = description.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
      if (fact == L"image") kind_ = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE;
      if (fact == L"selection") selection_ = TRUE;
      if (fact == L"editable") editable_ = TRUE;
      if (fact == L"frame") main_frame_ = FALSE;
      // 5 is the length of "link=", as 7 below is that of "source=": what follows the prefix is
      // kept as it stands, further equals signs included.
      if (fact.starts_with(L"link=")) link_ = fact.substr(5);
      if (fact.starts_with(L"source=")) source_ = fact.substr(7);
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    // Waits until all facts are read, so their order does not matter: "selection|image" and
    // "image|selection" both stay an image with a selection, and only a target still of the page
    // kind becomes selected text.
    if (selection_ && kind_ == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE)
      kind_ = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ContextMenuTarget>(this, IID_ICoreWebView2ContextMenuTarget, iid, object);
  }
  STANDIN_REFERENCES(ContextMenuTarget)
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override {
    return out_value(kind_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return out_flag(editable_, value); }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override { return out_flag(main_frame_, value); }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return out_flag(!link_.empty(), value); }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return out_text(link_, value); }
  // The link's text is its address over again, so a target has both or neither.
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override { return out_flag(!link_.empty(), value); }
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override { return out_text(link_, value); }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override { return out_flag(!source_.empty(), value); }
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override { return out_text(source_, value); }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override { return out_flag(selection_, value); }
  // The description says only that there is a selection; its text is this fixed word.
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override {
    return out_text(selection_ ? L"текст" : L"", value);
  }

 private:
  ~ContextMenuTarget() = default;
  // The kind when no fact changes it: a target with just a link stays a page, told apart by
  // get_HasLinkUri.
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind_ = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  BOOL editable_ = FALSE, selection_ = FALSE, main_frame_ = TRUE;
  std::wstring link_, source_;
};

// A fixed copy of how a navigation ended. Its id is the one the start was raised with, which lets
// the host pair the two.
class NavigationCompleted final : public ICoreWebView2NavigationCompletedEventArgs {
 public:
  NavigationCompleted(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2NavigationCompletedEventArgs>(
        this, IID_ICoreWebView2NavigationCompletedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(NavigationCompleted)
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return out_flag(success_, value); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return out_value(status_, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override { return out_value(id_, value); }

 private:
  ~NavigationCompleted() = default;
  UINT64 id_;
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// The runtime asks what to do about a server certificate it refused: its default shows its own
// warning page, from which the user may go on.
class CertificateErrorDetected final : public ICoreWebView2ServerCertificateErrorDetectedEventArgs {
 public:
  CertificateErrorDetected(std::wstring uri, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : uri_(std::move(uri)), status_(status) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2ServerCertificateErrorDetectedEventArgs>(
        this, IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs, iid, object);
  }
  STANDIN_REFERENCES(CertificateErrorDetected)
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return out_value(status_, value);
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* value) override { return out_text(uri_, value); }
  // The host has to judge by the address and the error status, since no certificate is handed out.
  HRESULT STDMETHODCALLTYPE get_ServerCertificate(ICoreWebView2Certificate**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
    return out_value(action, value);
  }
  // Only stores the choice; ViewRoads::certificate_error acts on it after the handlers have
  // returned.
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
    action = value;
    return S_OK;
  }
  // With no deferral to be had, the action must be set before the handler returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // Public, so that certificate_error reads it without a COM call. It stays at the default when no
  // handler sets it, which leads to the warning page.
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;

 private:
  ~CertificateErrorDetected() = default;
  std::wstring uri_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

}  // namespace

// A download as the runtime runs it: it writes the file at its result path itself (over whatever
// is there, as the contract warns), tells its bytes and its state, and a cut transfer leaves what
// it wrote so far where it was writing.
class DownloadOperation final : public ICoreWebView2DownloadOperation {
 public:
  // The path is not set here: download() must fill it in before it raises the event, and begin()
  // must come after that. The number is kept as text because it goes only into records.
  DownloadOperation(std::string view, std::size_t number, std::wstring uri, INT64 total)
      : view_(std::move(view)), number_(std::to_string(number)), uri_(std::move(uri)), total_(total) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2DownloadOperation>(this, IID_ICoreWebView2DownloadOperation, iid, object);
  }
  STANDIN_REFERENCES(DownloadOperation)
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return bytes_changed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    return bytes_changed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    return end_time_changed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken token) override {
    return end_time_changed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    return state_changed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    return state_changed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return out_text(uri_, value); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override { return out_text(L"attachment", value); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override {
    return out_text(L"application/octet-stream", value);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override { return out_value(total_, value); }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override { return out_value(received_, value); }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override { return out_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override { return out_text(path.wstring(), value); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override { return out_value(state_, value); }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    return out_value(reason_, value);
  }
  // Cancelled, it ends interrupted a moment later, as the runtime tells it.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    // Recorded ahead of the state check, so a cancel that comes too late still shows in the
    // record, though it changes nothing.
    record({"download-cancel", view_, number_});
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
    // The ComPtr keeps the operation alive until the work runs. finish checks the state again, so
    // if the transfer ended in between, that end stands and no second state change is told.
    later([self = ComPtr<DownloadOperation>(this)] {
      self->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    });
    return S_OK;
  }
  // Pausing and resuming are refused, in line with get_CanResume, which answers FALSE.
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override { return out_flag(FALSE, value); }

  // The transfer begins at the path the event left: made anew, whatever was there.
  void begin() {
    // The calls that take this error code report through it instead of throwing.
    std::error_code error;
    // Must be read before the file is made anew, which empties it. A file that exists with no
    // bytes in it counts as new, since nothing is lost.
    const bool had_content = std::filesystem::exists(path, error) && std::filesystem::file_size(path, error) > 0;
    std::filesystem::create_directories(path.parent_path(), error);
    // CREATE_ALWAYS cuts an existing file to nothing. The handle is closed at once because write()
    // opens the file anew for each chunk, so nothing is held open between commands.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    record(
        {"download-file", view_, number_, obrin::windows::narrow(path.wstring()), had_content ? "overwrote" : "new"});
  }
  // Adds bytes to the file and tells the host. Answers 1, or 2 when the download has already
  // ended, in which case neither the file nor the count changes.
  LRESULT write(INT64 bytes) {
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return 2;
    // Append access alone puts each write at the file's end, so chunks of 3 and 4 bytes make a
    // file of 7 with no position kept here. OPEN_ALWAYS makes the file again if it has gone since
    // begin().
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string chunk(static_cast<std::size_t>(bytes), 'x');
      DWORD written = 0;
      WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
      CloseHandle(file);
    }
    received_ += bytes;
    // Fired after the count is raised, so a handler that asks get_BytesReceived gets the new sum.
    // This event has no arguments of its own, hence the null.
    bytes_changed_.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    return 1;
  }
  // The one way out of the in-progress state, used by the test's end command and by Cancel alike.
  // Whichever comes first wins; a later call answers 2 and fires nothing, so the host hears of one
  // end at most.
  LRESULT finish(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return 2;
    // State and reason are both set before the event, so a handler reads the final values, and a
    // Cancel called from it finds the download already ended. The record line also comes first,
    // ahead of whatever the handlers cause.
    state_ = state;
    reason_ = reason;
    record({"download-state", view_, number_, state_name(state), std::to_string(static_cast<int>(reason))});
    state_changed_.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    return 1;
  }

  // Where the file is written. Public because download() sets the default and DownloadStarting
  // changes it for the host; begin() needs the final value.
  std::filesystem::path path;

 private:
  ~DownloadOperation() = default;
  std::string view_, number_;
  std::wstring uri_;
  INT64 total_, received_ = 0;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  EventList<ICoreWebView2BytesReceivedChangedEventHandler> bytes_changed_;
  EventList<ICoreWebView2EstimatedEndTimeChangedEventHandler> end_time_changed_;
  EventList<ICoreWebView2StateChangedEventHandler> state_changed_;
};

namespace {

// The runtime's default path is its download folder with the offered name; the host may set
// another, which must be absolute.
class DownloadStarting final : public ICoreWebView2DownloadStartingEventArgs {
 public:
  // Holds a reference to the operation and keeps no path of its own: the result path is read from
  // and written to the operation directly, so both objects always show the same one.
  explicit DownloadStarting(ComPtr<DownloadOperation> operation) : operation_(std::move(operation)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return query_one_interface<ICoreWebView2DownloadStartingEventArgs>(this, IID_ICoreWebView2DownloadStartingEventArgs,
                                                                       iid, object);
  }
  STANDIN_REFERENCES(DownloadStarting)
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
    if (!value) return E_POINTER;
    *value = operation_.Get();
    // Get() adds no reference, while the caller of a COM getter releases what it was given:
    // without this AddRef, that release would take away a reference held elsewhere.
    operation_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return out_flag(cancel, value); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return out_text(operation_->path.wstring(), value);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    // A null or relative path is reported and refused, and the earlier path stays. On Windows an
    // absolute path needs its drive or share: C:\\d\\a.bin passes, while a.bin and \\d\\a.bin do
    // not.
    if (!value || !std::filesystem::path(value).is_absolute()) {
      contract("DownloadStartingEventArgs.put_ResultFilePath",
               "the host should ensure that it is an absolute path, including the file name");
      return E_INVALIDARG;
    }
    operation_->path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return out_flag(handled, value); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  // With no deferral, download() reads cancel, handled and the path right after the handlers
  // return.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  BOOL cancel = FALSE, handled = FALSE;

 private:
  ~DownloadStarting() = default;
  ComPtr<DownloadOperation> operation_;
};

}  // namespace

#pragma GCC diagnostic pop

namespace {
// An unchecked cast back from the interface to the class, needed for write and finish, which the
// interface lacks. It holds only for operations made here, as those that download() puts in the
// list are. It adds no reference, so the list must keep the operation alive during the call.
DownloadOperation* own(const ComPtr<ICoreWebView2DownloadOperation>& operation) {
  return static_cast<DownloadOperation*>(operation.Get());
}
}  // namespace

// Ends a navigation for the host. The record line is written before the event, so it stands ahead
// of anything the handlers record.
void ViewRoads::navigation_completed(UINT64 id, BOOL success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  record({"navigation-completed", roads_id(), std::to_string(id), success ? "success" : "failed",
          std::to_string(static_cast<int>(status))});
  ComPtr<NavigationCompleted> args;
  // Attach adds no reference of its own, unlike building the ComPtr from the raw pointer, which
  // would leave one too many and the object never freed.
  args.Attach(new NavigationCompleted(id, success, status));
  navigation_completed_.fire(static_cast<ICoreWebView2*>(this), args.Get());
}

// A navigation whose server gave no page: it starts, and ends with the error. Answers 1 when it
// ended so, 2 when its start was cancelled.
LRESULT ViewRoads::failed_navigation(const std::wstring& uri, int status) {
  // One id serves the start and the end, so the host can match them. A cancelled start is still
  // followed by a completed event, with the cancelled status in place of the one asked for.
  const UINT64 id = roads_navigation_id();
  if (!roads_starting(uri, FALSE, FALSE, id)) {
    navigation_completed(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return 2;
  }
  navigation_completed(id, FALSE, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status));
  return 1;
}

// The server sends the navigation on: a second start of the same navigation, redirected. Answers
// 1 when the new address committed, 2 when a start was cancelled.
LRESULT ViewRoads::redirect(const std::wstring& uri, const std::wstring& to) {
  const UINT64 id = roads_navigation_id();
  // Both starts carry the same id, and the second is marked as redirected. If the host cancels the
  // first, the second is not raised at all; either way a single completed event follows.
  if (!roads_starting(uri, FALSE, FALSE, id) || !roads_starting(to, FALSE, TRUE, id)) {
    navigation_completed(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return 2;
  }
  // Committed before the completed event, so that the view has moved on to the new address by the
  // time the host hears of the end.
  roads_commit(to);
  navigation_completed(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  return 1;
}

// The server's certificate is refused: the host says what to do. Answers 1 when the page was let
// through, 2 when the request was cancelled, 3 when the runtime's own warning page shows (with
// its way on), 4 when the start was cancelled.
LRESULT ViewRoads::certificate_error(const std::wstring& uri, int status) {
  const UINT64 id = roads_navigation_id();
  if (!roads_starting(uri, FALSE, FALSE, id)) {
    navigation_completed(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    return 4;
  }
  const auto error = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status);
  ComPtr<CertificateErrorDetected> args;
  args.Attach(new CertificateErrorDetected(uri, error));
  // The handlers run within this call and leave their choice in args->action, which is read from
  // here on.
  certificate_error_.fire(static_cast<ICoreWebView2*>(this), args.Get());
  // In the order of the enumeration's values: 0 allows, 1 cancels, 2 is the default.
  const char* actions[] = {"always-allow", "cancel", "default"};
  record({"certificate-error", roads_id(), obrin::windows::narrow(uri), actions[static_cast<int>(args->action) % 3]});
  switch (args->action) {
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW:
      // Only this branch commits the address; in the other two the navigation ends as failed, with
      // the certificate's error as its status.
      roads_commit(uri);
      navigation_completed(id, TRUE, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
      return 1;
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL:
      navigation_completed(id, FALSE, error);
      return 2;
    // The host sees the same failed end as after a cancel. Only the answer, 3 in place of 2, tells
    // the test that the warning page is the one showing.
    default:
      navigation_completed(id, FALSE, error);
      return 3;
  }
}

// A download of uri offered under name, of total bytes (-1: unknown), that a navigation of the
// top document ("top", user: its gesture), of a frame ("frame") or a link's download attribute
// ("link", no navigation) started. Answers 1 when cancelled, else 10 + the download's number.
LRESULT ViewRoads::download(const std::wstring& uri, const std::wstring& name, INT64 total, const std::string& how,
                            BOOL user) {
  if (how == "top" || how == "frame") {
    const UINT64 id = roads_navigation_id();
    if (how == "top") {
      // Cancelled here, the download never comes to be: no number is used up and no download event
      // is raised.
      if (!roads_starting(uri, user, FALSE, id)) {
        navigation_completed(id, FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return 1;
      }
    } else {
      // The frame's own navigation starts; it is not the top document's.
      record({"frame-navigation-starting", roads_id(), obrin::windows::narrow(uri)});
      // Nothing is read back from the frame's start, so the download goes on from here in any
      // case.
      roads_frame_starting(uri, id);
    }
  }
  // Numbers count from 1 and match the place in downloads_. With two downloads in the list the
  // next is number 3, the answer is 13, and later commands find it at index 2.
  const std::size_t number = downloads_.size() + 1;
  ComPtr<DownloadOperation> operation;
  operation.Attach(new DownloadOperation(roads_id(), number, uri, total));
  // Set before the event, so the host can read the offered path in its handler and keep or replace
  // it.
  operation->path = default_download_folder() / name;
  ComPtr<DownloadStarting> args;
  args.Attach(new DownloadStarting(operation));
  download_starting_.fire(static_cast<ICoreWebView2*>(this), args.Get());
  // Recorded after the event because it tells the host's answers: cancelled or not, handled or
  // not, and the path as the handlers left it.
  record({"download-starting", roads_id(), obrin::windows::narrow(uri), args->cancel ? "cancelled" : "started",
          args->handled ? "handled" : "bubble", obrin::windows::narrow(operation->path.wstring())});
  // A cancelled download is stored too and keeps its number, so the next one is counted after it.
  // Its file is not made, as the return below comes before begin().
  downloads_.push_back(operation);
  if (args->cancel) return 1;
  operation->begin();
  // The 10 keeps the answer apart from the small ones: 1 for a cancel here and 0 for a command
  // that could not be run.
  return 10 + static_cast<LRESULT>(number);
}

// Answers 0 for a number that no download has, else what write() answers. A negative number in the
// command turns into a huge unsigned one and is refused by the same check.
LRESULT ViewRoads::download_bytes(std::size_t number, INT64 bytes) {
  if (number == 0 || number > downloads_.size()) return 0;
  return own(downloads_[number - 1])->write(bytes);
}

// Any word other than "completed" ends the download as interrupted, for the given reason. On
// completion the reason passed in is ignored and none is told. Answers 0 for an unknown number,
// else what finish() answers.
LRESULT ViewRoads::download_end(std::size_t number, const std::string& how, int reason) {
  if (number == 0 || number > downloads_.size()) return 0;
  if (how == "completed")
    return own(downloads_[number - 1])
        ->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  return own(downloads_[number - 1])
      ->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(reason));
}

// ContextMenuTarget is local to this file, so other code gets one here, as its interface and with
// the reference held by the ComPtr.
ComPtr<ICoreWebView2ContextMenuTarget> make_context_menu_target(const std::wstring& description) {
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  target.Attach(new ContextMenuTarget(description));
  return target;
}

// what goes in front of " Deferral.Complete" in the report of a second Complete, so it should name
// the event the deferral belongs to.
ComPtr<ICoreWebView2Deferral> make_deferral(std::string what, std::function<void()> completed) {
  ComPtr<ICoreWebView2Deferral> deferral;
  deferral.Attach(new Deferral(std::move(what), std::move(completed)));
  return deferral;
}

// Turns a command's fields into a call on a view: the command's name, the parent window, then its
// own arguments. No value means that this is not one of the commands here, which leaves it free
// for others; 0 means that it is one but could not be run, for want of a usable view or of a
// download with that number.
std::optional<LRESULT> run_road_command(const std::vector<std::string>& fields) {
  static const char* const names[] = {"failed-navigation", "redirect",       "certificate-error",
                                      "download",          "download-bytes", "download-end"};
  // The size is checked first, since fields[0] and fields[1] are read without a further check.
  if (fields.size() < 2 || std::find(std::begin(names), std::end(names), fields[0]) == std::end(names))
    return std::nullopt;
  const auto& name = fields[0];
  // The window handle travels as a decimal number. Text that is no number gives 0, a null handle.
  const HWND parent = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtoll(fields[1].c_str(), nullptr, 10)));
  ViewRoads* view = roads_of(parent);
  if (!view || !view->roads_usable()) return 0;
  auto wide = [&](std::size_t i) { return i < fields.size() ? widen(fields[i]) : std::wstring(); };
  // These readers let a command leave out its last fields: a missing number reads as 0 and a
  // missing text as empty. The download's length is the exception, tested by hand below, because
  // there 0 would mean an empty file and -1 an unknown length.
  auto number = [&](std::size_t i) { return i < fields.size() ? std::strtoll(fields[i].c_str(), nullptr, 10) : 0; };
  auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  if (name == "failed-navigation") return view->failed_navigation(wide(2), static_cast<int>(number(3)));
  if (name == "redirect") return view->redirect(wide(2), wide(3));
  if (name == "certificate-error") return view->certificate_error(wide(2), static_cast<int>(number(3)));
  // The address, the offered name, the length (-1 unknown), "top", "frame" or "link", "1" for a gesture.
  if (name == "download")
    return view->download(wide(2), wide(3), fields.size() > 4 ? number(4) : -1, field(5),
                          field(6) == "1" ? TRUE : FALSE);
  if (name == "download-bytes") return view->download_bytes(static_cast<std::size_t>(number(2)), number(3));
  // Needs no test of the name, since only download-end is left of the names let in above. A name
  // added to that list needs its own branch before this line, or it would end a download.
  return view->download_end(static_cast<std::size_t>(number(2)), field(3), static_cast<int>(number(4)));
}

}  // namespace standin
