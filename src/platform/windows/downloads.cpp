/*
 * Judges, places and follows the downloads of one web view. install() hooks navigations and
 * downloads: on_navigation records what started a navigation to an address, and on_download looks
 * a new download's address up in saving_, then probes_, then seen_, to decide whether it may run
 * and where it goes. An accepted one stays in transfers_ until on_state sees it complete or fail
 * for good; meanwhile on_bytes watches the free space and refreshes the one progress figure. The
 * event handlers hold weak references and check transfers_ before using a transfer. A shared_ptr
 * must own the object before install() runs.
 */
#include "platform/windows/downloads.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "common/json_literal.h"
#include "platform/windows/later_version.h"
#include "platform/windows/wide_text.h"
#include "url/url.h"

namespace obrin::windows {
namespace {

// A download shows its progress once it has run this long; a short one only its balloon.
// The free space is measured again after each such amount has come.
constexpr std::uint64_t SPACE_CHECK_EVERY_BYTES = std::uint64_t{1024} * 1024;
// Addresses whose download never came (a navigation that stayed one) are not kept for ever.
constexpr std::size_t MAX_REMEMBERED = 256;
// Numbered names tried before the folder counts as unwritable.
constexpr unsigned MAX_NUMBERED_NAMES = 10000;

constexpr const char* REASON_BLOCKED = "файл остановлен проверкой безопасности";
constexpr const char* REASON_SERVER = "сервер не отдал файл";
constexpr const char* REASON_CANCELLED = "загрузка отменена";
constexpr const char* REASON_SHUTDOWN = "программа завершила работу";

// An address that does not parse gives "null", the standard's text for an opaque origin, so a
// broken address compares unequal to an ordinary chat origin instead of raising an error.
std::string origin_text(const std::string& address) {
  auto parsed = url::parse_url(address);
  return parsed ? url::serialize_origin(url::origin_of(*parsed)) : "null";
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Returns a view into the caller's text, not a copy, so that text must outlive the result.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The types the web view shows in a page of its own instead of saving them.
bool web_view_shows(const std::string& type) {
  // Compared as whole strings, so the caller must first cut the parameters off and lower the case.
  // A type missing here counts as one to be saved.
  static constexpr std::string_view SHOWN[] = {
      "text/html",       "application/xhtml+xml",
      "text/plain",      "application/json",
      "text/xml",        "application/xml",
      "image/png",       "image/jpeg",
      "image/gif",       "image/webp",
      "image/bmp",       "image/svg+xml",
      "image/avif",      "image/x-icon",
      "application/pdf", "video/mp4",
      "video/webm",      "audio/mpeg",
      "audio/ogg",       "audio/wav",
      "audio/webm",
  };
  return std::find(std::begin(SHOWN), std::end(SHOWN), type) != std::end(SHOWN);
}

// Clicks a link to the address with the download attribute in the top document, which the
// runtime honours for the document's own origin only: it then fetches the address as a download
// whatever the server answers, and the answer is judged when the runtime tells of it.
std::string download_link_script(const std::string& uri, const std::string& chat_origin) {
  // Both values go in as JSON literals, so a quote or backslash in an address cannot end the
  // string it stands in. The origin is compared again inside the page because the document may
  // have changed since download_if_file looked; the false returned then is what its completion
  // handler tests for.
  return "(() => { if (location.origin !== " + json_string_literal(chat_origin) +
         ") return false; const link = document.createElement('a'); link.href = " + json_string_literal(uri) +
         "; link.download = ''; link.click(); return true; })()";
}

// Counts the bytes open to the current user, which a disk quota can make fewer than the disk has
// free. None means the figure could not be read, and both callers then let the download go on.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

}  // namespace

AnswerFacts download_answer_facts(const std::string& mime_type, const std::string& disposition) {
  AnswerFacts answer;
  answer.status = 200;
  // Takes what stands before the first semicolon: "Text/HTML; charset=utf-8" becomes "text/html",
  // which is showable, and "attachment; filename=a.zip" becomes "attachment". With no semicolon
  // find() gives npos and the whole text is kept; an empty disposition is no attachment.
  const std::string_view type = trimmed(std::string_view(mime_type).substr(0, mime_type.find(';')));
  answer.showable = web_view_shows(lowered(type));
  answer.attachment = lowered(trimmed(std::string_view(disposition).substr(0, disposition.find(';')))) == "attachment";
  return answer;
}

std::optional<std::filesystem::path> downloads_folder() {
  wchar_t* folder = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &folder)) && folder && *folder)
    found = std::filesystem::path(folder);
  // Freed on failure too, as the shell call asks of its caller; CoTaskMemFree accepts null.
  CoTaskMemFree(folder);
  return found;
}

Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder, const std::string& name) {
  for (unsigned n = 0; n < MAX_NUMBERED_NAMES; ++n) {
    const auto path = folder / widen(numbered_download_name(name, n));
    // CREATE_NEW makes the look and the creation one step, so two downloads racing for a name
    // cannot both get it. The handle is closed at once because its share mode of 0 would keep the
    // runtime from opening the file.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    const DWORD error = GetLastError();
    // Only a taken name is worth another number. Any other error, such as a missing folder or
    // denied access, ends the search at once with the system's message.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return fail("cannot make " + narrow(path.wstring()) + ": " + system_message(error));
  }
  return fail("no free name for " + name + " in " + narrow(folder.wstring()));
}

// The file group yields the write text except for a full disk, which has its own, and for files
// stopped by a check. None tells on_state to keep the transfer, so a reason mapped to none must be
// one the transfer can resume from.
std::optional<std::string> download_interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED:
      return std::nullopt;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
      return DOWNLOAD_REASON_NO_SPACE;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
      return DOWNLOAD_REASON_WRITE;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return REASON_BLOCKED;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT:
      return REASON_SERVER;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
      return REASON_CANCELLED;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return REASON_SHUTDOWN;
    // REASON_NONE lands here as well, which is what on_state passes when the reason cannot be
    // read.
    default:  // the network, a length the server did not keep, the download process ending
      return DOWNLOAD_REASON_CUT;
  }
}

WindowDownloads::~WindowDownloads() {
  // The window goes (the program ends): what is still coming is cancelled and leaves nothing.
  for (auto& [key, transfer] : transfers_) {
    // The handlers come off before Cancel so that it cannot call back into an object being
    // destroyed. end() is not used here: it erases from the map this loop walks.
    transfer->operation->remove_StateChanged(transfer->state_token);
    transfer->operation->remove_BytesReceivedChanged(transfer->bytes_token);
    transfer->operation->Cancel();
    if (transfer->reserved) DeleteFileW(transfer->file.c_str());
  }
  // Clears a figure still on display, since no later show_progress will do it.
  if (progress_shown_ && hooks_.progress) hooks_.progress(std::nullopt);
}

HRESULT WindowDownloads::install(ICoreWebView2* view) {
  view_ = view;
  // The handlers get a weak pointer so that the view, which keeps them, does not keep this object
  // alive. shared_from_this() throws if no shared_ptr owns the object yet, so this cannot move
  // into the constructor.
  std::weak_ptr<WindowDownloads> weak = shared_from_this();
  EventRegistrationToken token;
  HRESULT result = S_OK;
  // Keeps the first failure and drops later results. The registrations after a failed one are
  // still tried, because the argument is evaluated before check() looks at the result.
  auto check = [&result](HRESULT registered) {
    if (SUCCEEDED(result)) result = registered;
  };
  auto navigation = [weak](bool frame) {
    return callback<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
        [weak, frame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          auto self = weak.lock();
          if (!self) return S_OK;
          BOOL user = FALSE;
          // A flag that cannot be read counts as no click, the stricter reading.
          const bool by_user = SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
          self->on_navigation(read_text(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri), frame, by_user);
          return S_OK;
        });
  };
  check(view->add_NavigationStarting(navigation(false).Get(), &token));
  check(view->add_FrameNavigationStarting(navigation(true).Get(), &token));

  const auto downloading = later_version<ICoreWebView2_4>(view, IID_ICoreWebView2_4);
  if (!downloading) return result;  // a runtime without the event keeps its own downloads: nothing to take over
  check(downloading->add_DownloadStarting(
      callback<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            // When this object is gone nobody can judge the download, so it is cancelled rather
            // than left to the runtime's own handling.
            if (auto self = weak.lock())
              self->on_download(args);
            else
              args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token));
  return result;
}

void WindowDownloads::save_as(const std::string& uri, const std::filesystem::path& target) {
  // At most 16 choices wait; a seventeenth pushes out the oldest. Two choices for the same address
  // are served in the order they were made, as on_download takes the first match.
  if (saving_.size() >= 16) saving_.pop_front();  // one the runtime never told of
  saving_.emplace_back(uri, target);
}

void WindowDownloads::download_if_file(const std::string& uri, std::function<void()> not_a_file) {
  const std::string shown = view_ ? read_text(view_.Get(), &ICoreWebView2::get_Source) : std::string();
  // The empty origin is tested by itself because it means that no document may download.
  if (!view_ || hooks_.chat_origin.empty() || origin_text(shown) != hooks_.chat_origin) return not_a_file();
  // The probe must be in place before the script runs: the click can bring on_download, which
  // finds not_a_file through it and would otherwise treat the download as the page's own.
  probes_.add(uri, std::move(not_a_file));
  std::weak_ptr<WindowDownloads> weak = shared_from_this();
  // Script results arrive as JSON text, so the script's false is compared as the word itself.
  // After a click the probe stays for on_download to take; without one, or when the script failed,
  // the handler takes it and runs not_a_file.
  const HRESULT asked = view_->ExecuteScript(
      widen(download_link_script(uri, hooks_.chat_origin)).c_str(),
      callback<ICoreWebView2ExecuteScriptCompletedHandler,
               IID_ICoreWebView2ExecuteScriptCompletedHandler>([weak, uri](HRESULT done, LPCWSTR answer) {
        // The document changed meanwhile: the link was never clicked.
        const bool clicked = SUCCEEDED(done) && !(answer && std::wstring_view(answer) == L"false");
        auto self = weak.lock();
        if (!self || clicked) return S_OK;
        if (auto waiting = self->probes_.take(uri)) (*waiting)();
        return S_OK;
      }).Get());
  // The script could not even be started, so the probe is taken back here and the caller gets its
  // answer at once.
  if (FAILED(asked))
    if (auto left = probes_.take(uri)) (*left)();
}

void WindowDownloads::on_navigation(const std::string& uri, bool frame, bool user_gesture) {
  // The whole record is emptied at 256 addresses rather than trimmed. A download whose navigation
  // was forgotten this way is judged like one that had none, by the origin of its own address.
  if (seen_.size() >= MAX_REMEMBERED) seen_.clear();
  Seen seen;
  seen.frame = frame;
  seen.user_gesture = user_gesture;
  // Read while the navigation is only starting, so this is still the document that was on show
  // before it, not the address being opened.
  if (view_) seen.top_document = read_text(view_.Get(), &ICoreWebView2::get_Source);
  seen_[uri] = seen;
}

void WindowDownloads::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
  ComPtr<ICoreWebView2DownloadOperation> operation;
  // Without the operation there is neither an address to judge nor a transfer to follow.
  if (FAILED(args->get_DownloadOperation(&operation)) || !operation) {
    args->put_Cancel(TRUE);
    return;
  }
  const std::string uri = read_text(operation.Get(), &ICoreWebView2DownloadOperation::get_Uri);
  const std::filesystem::path offered =
      widen(read_text(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath));
  auto transfer = std::make_unique<Transfer>();
  transfer->operation = operation;
  transfer->started = DownloadClock::now();
  // A negative total means that the size is unknown; expected then stays empty, which the space
  // and progress rules must tell apart from a size of 0.
  INT64 total = -1;
  if (SUCCEEDED(operation->get_TotalBytesToReceive(&total)) && total >= 0)
    transfer->expected = static_cast<std::uint64_t>(total);

  std::optional<std::filesystem::path> chosen;
  // A choice serves one download: its entry is erased on the match, so the next download of the
  // same address falls under the page's rules again.
  for (auto place = saving_.begin(); place != saving_.end(); ++place) {
    if (place->first != uri) continue;
    chosen = place->second;
    saving_.erase(place);
    break;
  }

  std::optional<std::function<void()>> not_a_file;
  // Looked up only without a chosen place, so that a "save as" of the same address does not use up
  // a waiting probe.
  if (!chosen) not_a_file = probes_.take(uri);

  std::string name;
  std::filesystem::path folder;
  if (chosen) {
    name = narrow(chosen->filename().wstring());
    folder = chosen->parent_path();
  } else {
    // Who asked: a navigation of the top document or of a frame that became this download, or,
    // with none, a link's download attribute, which the engine honours only for the document's
    // own origin (the link's address then carries it).
    DownloadRequest request;
    request.at = DownloadClock::now();
    request.top_document = true;
    request.requester_origin = origin_text(uri);
    // A probe goes before any navigation record, because the program itself clicked that link and
    // the request is built for that case. A navigation record is used once and erased; its frame
    // flag and the document shown then replace the defaults above.
    if (not_a_file) {
      request = probed_download_request(hooks_.chat_origin, request.at);
    } else if (auto seen = seen_.find(uri); seen != seen_.end()) {
      request.top_document = !seen->second.frame;
      request.user_gesture = seen->second.user_gesture;
      request.requester_origin = origin_text(seen->second.top_document);
      seen_.erase(seen);
    }
    const DownloadVerdict verdict = decide_download(request, hooks_.chat_origin, unasked_);
    // Only the file name of the runtime's offered path is used, never its folder. It is cleaned
    // before the verdict is acted on because the refusal balloon already shows it.
    name = clean_download_name(narrow(offered.filename().wstring()));
    if (verdict != DownloadVerdict::allowed) {
      // Indexed by the verdict's number, so the order must follow DownloadVerdict, with the
      // allowed verdict's empty text at 0.
      static const char* const why[] = {"", "a frame asked for it", "another origin asked for it",
                                        "one more in a row that no click started"};
      std::fprintf(stderr, "obrin: a download was refused: %s\n", why[static_cast<int>(verdict)]);
      args->put_Cancel(TRUE);
      // The chat page's own row of downloads is told once; other people's content in silence.
      if (verdict == DownloadVerdict::refused_unasked_burst && !unasked_row_told_)
        tell_failed(name, DOWNLOAD_REASON_UNASKED);
      if (verdict == DownloadVerdict::refused_unasked_burst) unasked_row_told_ = true;
      return;
    }
    // The first refusal in a burst gets a balloon and sets the flag, and further ones are silent.
    // Only an allowed download without a click clears it, so the next burst is told again; one
    // started by a click leaves the flag alone.
    if (!request.user_gesture) unasked_row_told_ = false;  // a new row starts
    // The answer is judged only for probes, and before a name is reserved, so a page answer leaves
    // no empty file in the folder.
    if (not_a_file && !answered_with_a_file(download_answer_facts(
                          read_text(operation.Get(), &ICoreWebView2DownloadOperation::get_MimeType),
                          read_text(operation.Get(), &ICoreWebView2DownloadOperation::get_ContentDisposition)))) {
      args->put_Cancel(TRUE);  // never a download to the user: nothing to tell
      return (*not_a_file)();
    }
    auto found = downloads_folder();
    if (!found) {
      args->put_Cancel(TRUE);
      tell_failed(name, DOWNLOAD_REASON_WRITE);
      return;
    }
    folder = *found;
  }

  // No download bubble of the runtime's: the program tells of it.
  args->put_Handled(TRUE);
  // Checked before the name is reserved, so a refusal for lack of space has no file to remove.
  if (const auto free = free_bytes(folder); free && !download_leaves_margin(*free, transfer->expected)) {
    args->put_Cancel(TRUE);
    tell_failed(name, DOWNLOAD_REASON_NO_SPACE);
    return;
  }
  if (chosen) {
    transfer->file = *chosen;  // the save dialog asked before letting an existing file be chosen
  } else {
    auto reserved = reserve_download_file(folder, name);
    if (!reserved) {
      std::fprintf(stderr, "obrin: %s\n", reserved.error().c_str());
      args->put_Cancel(TRUE);
      tell_failed(name, DOWNLOAD_REASON_WRITE);
      return;
    }
    transfer->file = *reserved;
    transfer->reserved = true;
  }
  // The runtime did not take the path, so it will write nothing there; the empty file made above
  // goes, while a file the user chose is left alone.
  if (FAILED(args->put_ResultFilePath(transfer->file.c_str()))) {
    args->put_Cancel(TRUE);
    if (transfer->reserved) DeleteFileW(transfer->file.c_str());
    tell_failed(name, DOWNLOAD_REASON_WRITE);
    return;
  }

  // The raw pointer serves as the map key and stays valid when the unique_ptr is moved into the
  // map. The handlers check that the key is still there before following it, since end() frees the
  // transfer.
  Transfer* key = transfer.get();
  std::weak_ptr<WindowDownloads> weak = shared_from_this();
  operation->add_StateChanged(
      callback<ICoreWebView2StateChangedEventHandler,
               IID_ICoreWebView2StateChangedEventHandler>([weak, key](ICoreWebView2DownloadOperation*, IUnknown*) {
        if (auto self = weak.lock(); self && self->transfers_.contains(key)) self->on_state(key);
        return S_OK;
      }).Get(),
      &transfer->state_token);
  operation->add_BytesReceivedChanged(
      callback<ICoreWebView2BytesReceivedChangedEventHandler, IID_ICoreWebView2BytesReceivedChangedEventHandler>(
          [weak, key](ICoreWebView2DownloadOperation*, IUnknown*) {
            if (auto self = weak.lock(); self && self->transfers_.contains(key)) self->on_bytes(key);
            return S_OK;
          })
          .Get(),
      &transfer->bytes_token);
  transfers_.emplace(key, std::move(transfer));
}

void WindowDownloads::on_bytes(Transfer* transfer) {
  INT64 received = 0;
  if (SUCCEEDED(transfer->operation->get_BytesReceived(&received)) && received >= 0)
    transfer->received = static_cast<std::uint64_t>(received);
  // Measures again after each further 1 MiB: with the last check at 1,048,576 bytes, the next
  // comes once 2,097,152 have arrived. A transfer already being stopped is not stopped a second
  // time.
  if (transfer->stop_reason.empty() && transfer->received - transfer->space_checked_at >= SPACE_CHECK_EVERY_BYTES) {
    transfer->space_checked_at = transfer->received;
    std::optional<std::uint64_t> still_to_come;
    // Held at 0 when more came than was announced: with 100 expected and 120 received, the
    // unsigned difference would wrap to an enormous number and look like a full disk.
    if (transfer->expected)
      still_to_come = *transfer->expected > transfer->received ? *transfer->expected - transfer->received : 0;
    const auto free = free_bytes(transfer->file.parent_path());
    if (free && !download_leaves_margin(*free, still_to_come)) return stop(transfer, DOWNLOAD_REASON_NO_SPACE);
  }
  show_progress();
}

void WindowDownloads::on_state(Transfer* transfer) {
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  // A state that cannot be read is treated as still running, so the transfer is kept for a later
  // event.
  if (FAILED(transfer->operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  const std::string name = narrow(transfer->file.filename().wstring());
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
    tell_saved(transfer->file);
    // end() frees the transfer, so nothing may use the pointer after it.
    return end(transfer);
  }
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  transfer->operation->get_InterruptReason(&reason);
  auto text = download_interrupt_text(reason);
  if (!text) return;  // paused: it may go on
  // The program's own Cancel comes back as a user's cancellation; the reason kept by stop()
  // replaces that text, so the user reads of the full disk instead.
  if (!transfer->stop_reason.empty()) text = transfer->stop_reason;
  // Nothing half-written stays under the name: the file the program made, with what the runtime
  // put in it so far. A file the user chose is the runtime's to clean up.
  if (transfer->reserved) DeleteFileW(transfer->file.c_str());
  tell_failed(name, *text);
  end(transfer);
}

void WindowDownloads::stop(Transfer* transfer, const std::string& reason) {
  // Set before Cancel, because on_state reads it when the end is reported. The transfer is not
  // freed here, but callers should return straight after, as on_bytes does: an end reported during
  // Cancel would already have freed it.
  transfer->stop_reason = reason;
  transfer->operation->Cancel();  // the runtime tells the end through StateChanged
}

void WindowDownloads::end(Transfer* transfer) {
  transfer->operation->remove_StateChanged(transfer->state_token);
  transfer->operation->remove_BytesReceivedChanged(transfer->bytes_token);
  // Erased before the figure is worked out again, so that a finished download no longer counts in
  // it. This also drops the reference to the operation, which is why the handlers are removed
  // first.
  transfers_.erase(transfer);
  show_progress();
}

// One figure for all the downloads that have run a while: what came of what was announced.
void WindowDownloads::show_progress() {
  std::vector<DownloadProgressPart> parts;
  for (const auto& [key, transfer] : transfers_)
    parts.push_back({transfer->received, transfer->expected, transfer->started});
  const auto progress = downloads_progress(parts, DownloadClock::now());
  // Going from a figure to none passes this test once, to clear the display; after that, calls
  // with nothing to show stop here. The cast below cuts rather than rounds, so 0.996 is shown as
  // 99.
  if (!progress && !progress_shown_) return;
  progress_shown_ = progress.has_value();
  if (hooks_.progress)
    hooks_.progress(progress ? std::optional<unsigned>(static_cast<unsigned>(*progress * 100)) : std::nullopt);
}

void WindowDownloads::tell_saved(const std::filesystem::path& file) {
  if (!hooks_.tell) return;
  Balloon balloon;
  balloon.title = download_saved_text(narrow(file.filename().wstring()));
  std::weak_ptr<WindowDownloads> weak = shared_from_this();
  // The click can come long after the transfer is freed or the window is gone, hence the copied
  // path and the weak pointer.
  balloon.clicked = [weak, file] {
    if (auto self = weak.lock(); self && self->hooks_.show_file) self->hooks_.show_file(file);
  };
  hooks_.tell(std::move(balloon));
}

void WindowDownloads::tell_failed(const std::string& name, const std::string& reason) {
  if (!hooks_.tell) return;
  Balloon balloon;
  // An empty name is replaced so that the balloon still names something.
  balloon.title = download_failed_text(name.empty() ? DEFAULT_DOWNLOAD_NAME : name, reason);
  hooks_.tell(std::move(balloon));
}

}  // namespace obrin::windows
