// A web view's downloads on Linux: what the engine tells about each one becomes the facts of the
// download rule (platform/download_rules.h), and the answer is carried out: a refused download is
// cancelled before it writes anything; an allowed one is written under a hidden name of ours in
// the download folder, put under its real name when complete (download_file.h), and told to the
// user by a notification, with its progress on the launcher while it takes long.
#pragma once

#include <gio/gio.h>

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

// The engine's own type names, declared as its headers do, so that this header need not pull them in.
// NOLINTBEGIN(bugprone-reserved-identifier)
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;
// NOLINTEND(bugprone-reserved-identifier)

namespace obrin::linux_desktop {

class DesktopNotifications;

// Lives on the event-loop thread, one per web view; every download of the view goes through it.
class WindowDownloads {
 public:
  // chat_origin: the origin whose top document may download; empty: none may.
  WindowDownloads(WebKitWebContext* context, WebKitWebView* view, std::string chat_origin);
  ~WindowDownloads();
  WindowDownloads(const WindowDownloads&) = delete;
  WindowDownloads& operator=(const WindowDownloads&) = delete;

  // Saves the address to exactly the file the user chose in a save dialog (the context menu's
  // "save as"): the user asked for it, so no rule of the page's downloads applies; replace: the
  // dialog asked before letting an existing file be chosen, and the user agreed.
  void save_as(const std::string& uri, const std::filesystem::path& target, bool replace);

  // Fetches an address of the chat that the user clicked in the chat's own page and saves it as
  // any download of the chat's, when the server answers with a file; when it answers with a page,
  // nothing is written and not_a_file runs.
  void download_if_file(const std::string& uri, std::function<void()> not_a_file);

  // Every navigation action the view decides, of the top document or of a frame: whether a
  // user gesture started it, told later to the download it may become.
  void note_navigation(WebKitNavigationAction* action);

  // A response of the view: true when it is one to be saved (an attachment, or a type the view
  // cannot show), which this has then answered; top_document_url: the document committed in the
  // main frame.
  bool take_response(WebKitResponsePolicyDecision* decision, const std::string& top_document_url);

 private:
  struct Transfer;
  struct Evidence {
    bool top_document = false;
    std::string requester_origin;
  };

  static void on_download_started(WebKitWebContext*, WebKitDownload* download, WindowDownloads* self);
  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested, Transfer* transfer);
  static void on_received_data(WebKitDownload* download, guint64 length, Transfer* transfer);
  static void on_failed(WebKitDownload* download, GError* error, Transfer* transfer);
  static void on_finished(WebKitDownload* download, Transfer* transfer);

  // answered: the download was made from a response the view decided on.
  DownloadRequest request_for(const std::string& uri, bool answered);
  void stop(Transfer* transfer, const std::string& reason);
  void end(Transfer* transfer);
  void show_progress();
  void tell_saved(const std::filesystem::path& file);
  void tell_failed(const std::string& name, const std::string& reason);
  GDBusConnection* bus();

  WebKitWebContext* context_;
  WebKitWebView* view_;
  std::string chat_origin_;
  UnaskedDownloads unasked_;
  std::map<std::string, bool> gestures_;                   // navigation address -> started by a user gesture
  std::map<std::string, std::deque<Evidence>> responses_;  // address of a response taken as a download
  std::map<Transfer*, std::unique_ptr<Transfer>> transfers_;
  struct ChosenPlace {
    std::string uri;
    std::filesystem::path target;
    bool replace = false;
  };
  std::deque<ChosenPlace> saving_;  // save_as calls whose downloads the engine has yet to tell of
  DownloadProbes probes_;           // download_if_file calls the engine has yet to tell of
  std::unique_ptr<DesktopNotifications> notifications_;
  GDBusConnection* bus_ = nullptr;
  bool progress_visible_ = false;
  bool unasked_row_told_ = false;  // the user has heard of the row of unasked downloads going on
};

}  // namespace obrin::linux_desktop
