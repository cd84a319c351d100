// A web view's downloads on Windows: what the runtime tells of each one becomes the facts of the
// download rule (platform/download_rules.h), and the answer is carried out. A refused download is
// cancelled before it writes anything; an allowed one goes to the user's Downloads folder under
// its cleaned name, never over a file that is there, with no download bubble of the runtime's:
// the tray balloon tells the end, the tray tip the progress.
#pragma once

#include <WebView2.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/download_probes.h"
#include "platform/download_rules.h"
#include "platform/file_answer.h"
#include "platform/windows/com_callback.h"
#include "platform/windows/tray.h"

namespace obrin::windows {

struct DownloadHooks {
  // The origin whose top document may download (ASCII serialization); empty: none may.
  std::string chat_origin;
  // A balloon on the tray icon; false when there is none to show it on.
  std::function<bool(Balloon)> tell;
  // The progress of the downloads that run a while, in percent; none when none runs.
  std::function<void(std::optional<unsigned> percent)> progress;
  // Opens the folder of a saved file with the file selected.
  std::function<void(const std::filesystem::path& file)> show_file;
};

// The folder downloads go to: the user's known Downloads folder (made when missing).
std::optional<std::filesystem::path> downloads_folder();

// The first free name of numbered_download_name(name, 0), (name, 1), … in the folder, made there
// as an empty file in one step that fails where the name exists, so that no file of the user's is
// ever written over; the runtime then writes into it.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder, const std::string& name);

// What the user reads when the runtime stops a transfer for this reason; none for a pause.
std::optional<std::string> download_interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// What the runtime tells of a download's answer (its type and Content-Disposition) as the facts
// that say whether it is a file or a page. The runtime tells of no answer that was not a success.
AnswerFacts download_answer_facts(const std::string& mime_type, const std::string& disposition);

// Lives on the event-loop thread, one per web view.
class WindowDownloads : public std::enable_shared_from_this<WindowDownloads> {
 public:
  explicit WindowDownloads(DownloadHooks hooks) : hooks_(std::move(hooks)) {}
  ~WindowDownloads();
  WindowDownloads(const WindowDownloads&) = delete;
  WindowDownloads& operator=(const WindowDownloads&) = delete;

  // Registers the handlers on the view: its navigations (of the top document and of frames),
  // which tell who asked for a download, and the downloads themselves.
  HRESULT install(ICoreWebView2* view);

  // The user chose this file in a save dialog for the address (the context menu's "save as"): the
  // next download of the address goes there, under no rule of the page's downloads.
  void save_as(const std::string& uri, const std::filesystem::path& target);

  // Fetches the address for the user (a chat file link the shell judged), through the chat's top
  // document, which the chat's own links may download from: a file is kept as any download of
  // the user's is, a page answer is not kept and not_a_file runs. The top document must be of
  // the chat's origin; when it is not, not_a_file runs at once.
  void download_if_file(const std::string& uri, std::function<void()> not_a_file);

 private:
  struct Transfer {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    std::filesystem::path file;
    bool reserved = false;  // the program made the file: it goes if the transfer does not complete
    std::optional<std::uint64_t> expected;
    std::uint64_t received = 0, space_checked_at = 0;
    DownloadClock::time_point started;
    std::string stop_reason;  // why the program stopped it
    EventRegistrationToken state_token{}, bytes_token{};
  };
  struct Seen {
    bool frame = false;
    bool user_gesture = false;
    std::string top_document;  // the document shown when the navigation started
  };

  void on_navigation(const std::string& uri, bool frame, bool user_gesture);
  void on_download(ICoreWebView2DownloadStartingEventArgs* args);
  void on_state(Transfer* transfer);
  void on_bytes(Transfer* transfer);
  void stop(Transfer* transfer, const std::string& reason);
  void end(Transfer* transfer);
  void show_progress();
  void tell_saved(const std::filesystem::path& file);
  void tell_failed(const std::string& name, const std::string& reason);

  DownloadHooks hooks_;
  ComPtr<ICoreWebView2> view_;
  UnaskedDownloads unasked_;
  bool unasked_row_told_ = false;
  std::map<std::string, Seen> seen_;  // navigation address -> what started it
  std::deque<std::pair<std::string, std::filesystem::path>> saving_;
  DownloadProbes probes_;  // download_if_file calls the runtime has yet to tell of
  std::map<Transfer*, std::unique_ptr<Transfer>> transfers_;
  bool progress_shown_ = false;
};

}  // namespace obrin::windows
