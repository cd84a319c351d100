#include "platform/linux/gtk_downloads.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>

#include "platform/file_answer.h"
#include "platform/linux/download_file.h"
#include "platform/linux/gtk_launcher_entry.h"
#include "platform/linux/gtk_notifications.h"
#include "url/url.h"

namespace obrin::linux_desktop {
namespace {

// A download shows its progress once it has run this long; a short one only its notification.
// The free space is measured again after each such amount has come.
constexpr std::uint64_t SPACE_CHECK_EVERY_BYTES = std::uint64_t{1024} * 1024;
// Addresses whose download never came (a navigation that stayed one) are not kept for ever.
constexpr std::size_t MAX_REMEMBERED = 256;

constexpr const char* FILE_MANAGER_SERVICE = "org.freedesktop.FileManager1";
constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";

std::string origin_text(const std::string& address) {
  auto parsed = url::parse_url(address);
  return parsed ? url::serialize_origin(url::origin_of(*parsed)) : "null";
}

std::filesystem::path download_folder() {
  return choose_download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
}

std::string file_uri(const std::filesystem::path& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

struct ShowRequest {
  GDBusConnection* bus;  // a reference of ours
  std::filesystem::path file;
  std::string activation_token;
};

// Opens the folder with the file selected by the file manager that owns its name on the bus, or,
// without one, the folder itself through the desktop's handler.
void show_in_folder(GDBusConnection* bus, const std::filesystem::path& file, const std::string& token) {
  auto open_folder = [](const std::filesystem::path& folder, const std::string& activation) {
    GAppLaunchContext* launch = g_app_launch_context_new();
    if (!activation.empty()) g_app_launch_context_setenv(launch, "XDG_ACTIVATION_TOKEN", activation.c_str());
    g_app_info_launch_default_for_uri(file_uri(folder).c_str(), launch, nullptr);
    g_object_unref(launch);
  };
  if (!bus) return open_folder(file.parent_path(), token);
  g_dbus_connection_call(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", FILE_MANAGER_SERVICE), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        gboolean owned = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &owned);
          g_variant_unref(reply);
        }
        if (owned) {
          const std::string uri = file_uri(request->file);
          const char* uris[] = {uri.c_str(), nullptr};
          g_dbus_connection_call(request->bus, FILE_MANAGER_SERVICE, FILE_MANAGER_PATH, FILE_MANAGER_SERVICE,
                                 "ShowItems", g_variant_new("(^ass)", uris, request->activation_token.c_str()), nullptr,
                                 G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        } else {
          GAppLaunchContext* launch = g_app_launch_context_new();
          if (!request->activation_token.empty())
            g_app_launch_context_setenv(launch, "XDG_ACTIVATION_TOKEN", request->activation_token.c_str());
          g_app_info_launch_default_for_uri(file_uri(request->file.parent_path()).c_str(), launch, nullptr);
          g_object_unref(launch);
        }
        g_object_unref(request->bus);
      },
      new ShowRequest{G_DBUS_CONNECTION(g_object_ref(bus)), file, token});
}

bool says_attachment(WebKitURIResponse* response) {
  bool attachment = false;
  if (SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr) {
    char* disposition = nullptr;
    if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr))
      attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
  }
  return attachment;
}

template <class Map>
void keep_bounded(Map& map) {
  if (map.size() > MAX_REMEMBERED) map.clear();
}

}  // namespace

struct WindowDownloads::Transfer {
  WindowDownloads* owner = nullptr;
  WebKitDownload* download = nullptr;  // a reference of ours
  bool refused = false;                // by the rule: cancelled without a word to the user
  bool refused_unasked = false;        // by the rule, one too many in a row: told once per row
  bool failed = false;
  std::string name;                        // the cleaned name, once the engine offered one
  std::optional<PartialDownload> partial;  // the hidden file, once reserved
  std::optional<std::uint64_t> expected;   // the length the server announced
  std::uint64_t received = 0;
  std::uint64_t space_checked_at = 0;
  DownloadClock::time_point started;
  std::string stop_reason;                      // why the program stopped it
  std::optional<std::filesystem::path> chosen;  // the file the user chose (save_as)
  bool replace_chosen = false;                  // and agreed to replace
  std::function<void()> not_a_file;             // download_if_file's: what a page's answer does
};

WindowDownloads::WindowDownloads(WebKitWebContext* context, WebKitWebView* view, std::string chat_origin)
    : context_(context),
      view_(view),
      chat_origin_(std::move(chat_origin)),
      notifications_(std::make_unique<DesktopNotifications>(nullptr)) {
  g_signal_connect(context_, "download-started", G_CALLBACK(&WindowDownloads::on_download_started), this);
}

WindowDownloads::~WindowDownloads() {
  g_signal_handlers_disconnect_by_data(context_, this);
  // The window goes (the program ends): what is still coming is cancelled and leaves nothing.
  while (!transfers_.empty()) {
    Transfer* transfer = transfers_.begin()->first;
    g_signal_handlers_disconnect_by_data(transfer->download, transfer);
    webkit_download_cancel(transfer->download);
    if (transfer->partial) discard_partial_download(*transfer->partial);
    g_object_unref(transfer->download);
    transfers_.erase(transfer);
  }
  if (progress_visible_ && bus_) send_launcher_progress(bus_, 0, false);
  notifications_.reset();
  if (bus_) {
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
}

void WindowDownloads::note_navigation(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return;
  keep_bounded(gestures_);
  gestures_[uri] = webkit_navigation_action_is_user_gesture(action);
}

bool WindowDownloads::take_response(WebKitResponsePolicyDecision* decision, const std::string& top_document_url) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool attachment = says_attachment(response);
  if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision)) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  Evidence evidence;
  evidence.top_document = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  // The main frame's navigation was asked for by the document it replaces; a frame's own origin
  // the engine does not tell, and a frame is refused whatever it is.
  if (evidence.top_document) evidence.requester_origin = origin_text(top_document_url);
  keep_bounded(responses_);
  responses_[uri ? uri : ""].push_back(evidence);
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return true;
}

DownloadRequest WindowDownloads::request_for(const std::string& uri, bool answered) {
  DownloadRequest request;
  request.at = DownloadClock::now();
  auto gesture = gestures_.find(uri);
  const bool navigated = gesture != gestures_.end();  // the view decided a navigation to it
  if (navigated) {
    request.user_gesture = gesture->second;
    gestures_.erase(gesture);
  }
  if (answered) {
    // Made from a response: as the response decision saw it, in the order they came (a frame
    // and the page may fetch one address at once).
    auto found = responses_.find(uri);
    if (found == responses_.end() || found->second.empty()) return request;  // refused as a frame's
    const Evidence evidence = found->second.front();
    found->second.pop_front();
    if (found->second.empty()) responses_.erase(found);
    request.top_document = evidence.top_document;
    request.requester_origin = evidence.requester_origin;
  } else if (navigated) {
    // A link with a download attribute becomes a download before any response: the engine
    // honours the attribute only on a link to the document's own origin (or its own blob), and
    // the link's navigation passed the window's navigation policy.
    request.top_document = true;
    request.requester_origin = origin_text(uri);
  }
  return request;
}

void WindowDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, WindowDownloads* self) {
  if (webkit_download_get_web_view(download) != self->view_) return;
  auto owned = std::make_unique<Transfer>();
  Transfer* transfer = owned.get();
  transfer->owner = self;
  transfer->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  transfer->started = DownloadClock::now();
  self->transfers_.emplace(transfer, std::move(owned));
  g_signal_connect(download, "decide-destination", G_CALLBACK(&WindowDownloads::on_decide_destination), transfer);
  g_signal_connect(download, "received-data", G_CALLBACK(&WindowDownloads::on_received_data), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(&WindowDownloads::on_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(&WindowDownloads::on_finished), transfer);

  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  for (auto chosen = self->saving_.begin(); chosen != self->saving_.end(); ++chosen) {
    if (chosen->uri != (uri ? uri : "")) continue;
    transfer->chosen = chosen->target;
    transfer->replace_chosen = chosen->replace;
    self->saving_.erase(chosen);
    return;
  }
  DownloadRequest request;
  if (auto not_a_file = self->probes_.take(uri ? uri : "")) {
    transfer->not_a_file = std::move(*not_a_file);
    request = probed_download_request(self->chat_origin_, DownloadClock::now());
  } else {
    // A download made from a response has it from the start; one of a link's download attribute
    // gets it later.
    WebKitURIResponse* response = webkit_download_get_response(download);
    const bool answered = response && webkit_uri_response_get_uri(response);
    request = self->request_for(uri ? uri : "", answered);
  }
  const DownloadVerdict verdict = decide_download(request, self->chat_origin_, self->unasked_);
  if (verdict == DownloadVerdict::allowed) {
    if (!request.user_gesture) self->unasked_row_told_ = false;  // a new row starts
    return;
  }
  static const char* const why[] = {"", "a frame asked for it", "another origin asked for it",
                                    "one more in a row that no click started"};
  std::fprintf(stderr, "obrin: a download was refused: %s\n", why[static_cast<int>(verdict)]);
  // The chat page's own row of downloads is told to the user once, by the name of the first file
  // left out, which comes with the destination; other people's content is refused in silence.
  if (verdict == DownloadVerdict::refused_unasked_burst) {
    transfer->refused_unasked = true;
    return;
  }
  transfer->refused = true;
  webkit_download_cancel(download);
}

// The engine never chooses the place: the transfer goes to a hidden file made here, which is
// why the engine may write over it.
gboolean WindowDownloads::on_decide_destination(WebKitDownload* download, const char* suggested, Transfer* transfer) {
  WindowDownloads* self = transfer->owner;
  if (transfer->refused_unasked) {
    transfer->refused = true;
    webkit_download_cancel(download);
    if (!self->unasked_row_told_)
      self->tell_failed(clean_download_name(suggested ? suggested : ""), DOWNLOAD_REASON_UNASKED);
    self->unasked_row_told_ = true;
    return TRUE;
  }
  if (transfer->refused) {
    webkit_download_cancel(download);
    return TRUE;
  }
  if (transfer->not_a_file) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    AnswerFacts answer;
    answer.status = response ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
    answer.attachment = says_attachment(response);
    answer.showable = type && webkit_web_view_can_show_mime_type(self->view_, type);
    if (!answered_with_a_file(answer)) {
      auto not_a_file = std::move(transfer->not_a_file);
      transfer->refused = true;  // nothing to tell: it was never a download to the user
      webkit_download_cancel(download);
      not_a_file();
      return TRUE;
    }
  }
  transfer->name =
      transfer->chosen ? transfer->chosen->filename().string() : clean_download_name(suggested ? suggested : "");
  if (WebKitURIResponse* response = webkit_download_get_response(download)) {
    if (const guint64 length = webkit_uri_response_get_content_length(response)) transfer->expected = length;
  }
  // Looked for at each download: a folder removed meanwhile is made again. A file the user chose
  // is written beside it, under a hidden name first.
  const auto folder = transfer->chosen ? transfer->chosen->parent_path() : download_folder();
  const auto free = free_disk_bytes(folder);
  if (free && !download_leaves_margin(*free, transfer->expected)) {
    self->stop(transfer, DOWNLOAD_REASON_NO_SPACE);
    return TRUE;
  }
  auto partial = reserve_partial_download(folder, transfer->name);
  if (!partial) {
    std::fprintf(stderr, "obrin: %s\n", partial.error().c_str());
    self->stop(transfer, DOWNLOAD_REASON_WRITE);
    return TRUE;
  }
  transfer->partial = *partial;
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, file_uri(partial->partial).c_str());
  return TRUE;
}

void WindowDownloads::on_received_data(WebKitDownload*, guint64 length, Transfer* transfer) {
  WindowDownloads* self = transfer->owner;
  transfer->received += length;
  if (!transfer->stop_reason.empty()) return;
  if (transfer->received - transfer->space_checked_at >= SPACE_CHECK_EVERY_BYTES) {
    transfer->space_checked_at = transfer->received;
    std::optional<std::uint64_t> still_to_come;
    if (transfer->expected)
      still_to_come = *transfer->expected > transfer->received ? *transfer->expected - transfer->received : 0;
    const auto free = transfer->partial ? free_disk_bytes(transfer->partial->folder) : std::nullopt;
    if (free && !download_leaves_margin(*free, still_to_come)) return self->stop(transfer, DOWNLOAD_REASON_NO_SPACE);
  }
  self->show_progress();
}

void WindowDownloads::on_failed(WebKitDownload*, GError* error, Transfer* transfer) {
  WindowDownloads* self = transfer->owner;
  transfer->failed = true;
  if (transfer->partial) discard_partial_download(*transfer->partial);
  if (transfer->refused) return;
  if (error) std::fprintf(stderr, "obrin: the download of %s failed: %s\n", transfer->name.c_str(), error->message);
  const std::string reason = transfer->stop_reason.empty() ? DOWNLOAD_REASON_CUT : transfer->stop_reason;
  self->tell_failed(transfer->name.empty() ? DEFAULT_DOWNLOAD_NAME : transfer->name, reason);
}

void WindowDownloads::on_finished(WebKitDownload*, Transfer* transfer) {
  WindowDownloads* self = transfer->owner;
  if (!transfer->failed && transfer->partial) {
    // A length the server announced and did not send is a cut transfer, whatever the engine says.
    if (transfer->expected && transfer->received < *transfer->expected) {
      discard_partial_download(*transfer->partial);
      self->tell_failed(transfer->name, DOWNLOAD_REASON_CUT);
    } else if (auto saved = transfer->chosen
                                ? publish_download_as(*transfer->partial, *transfer->chosen, transfer->replace_chosen)
                                : publish_download(*transfer->partial)) {
      self->tell_saved(*saved);
    } else {
      std::fprintf(stderr, "obrin: %s\n", saved.error().c_str());
      discard_partial_download(*transfer->partial);
      self->tell_failed(transfer->name, DOWNLOAD_REASON_WRITE);
    }
  }
  self->end(transfer);
}

void WindowDownloads::save_as(const std::string& uri, const std::filesystem::path& target, bool replace) {
  // The engine tells of the download (download-started) once it has begun, by its address.
  if (saving_.size() >= 16) saving_.pop_front();  // one the engine never told of
  saving_.push_back(ChosenPlace{uri, target, replace});
  WebKitDownload* download = webkit_web_view_download_uri(view_, uri.c_str());
  if (download) g_object_unref(download);
}

void WindowDownloads::download_if_file(const std::string& uri, std::function<void()> not_a_file) {
  probes_.add(uri, std::move(not_a_file));
  WebKitDownload* download = webkit_web_view_download_uri(view_, uri.c_str());
  if (download) g_object_unref(download);
}

void WindowDownloads::stop(Transfer* transfer, const std::string& reason) {
  transfer->stop_reason = reason;
  webkit_download_cancel(transfer->download);
}

void WindowDownloads::end(Transfer* transfer) {
  g_signal_handlers_disconnect_by_data(transfer->download, transfer);
  g_object_unref(transfer->download);
  transfers_.erase(transfer);
  show_progress();
}

// One bar for all the downloads that have run a while: what came of what was announced.
void WindowDownloads::show_progress() {
  std::vector<DownloadProgressPart> parts;
  for (const auto& [key, transfer] : transfers_)
    if (!transfer->refused && transfer->partial)
      parts.push_back({transfer->received, transfer->expected, transfer->started});
  const auto progress = downloads_progress(parts, DownloadClock::now());
  if (!progress && !progress_visible_) return;
  if (GDBusConnection* connection = bus())
    send_launcher_progress(connection, progress.value_or(0), progress.has_value());
  progress_visible_ = progress.has_value();
}

void WindowDownloads::tell_saved(const std::filesystem::path& file) {
  GDBusConnection* connection = bus();
  GDBusConnection* held = connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr;
  auto shared = std::shared_ptr<GDBusConnection>(held, [](GDBusConnection* c) {
    if (c) g_object_unref(c);
  });
  notifications_->show_notice(download_saved_text(file.filename().string()), file.parent_path().string(),
                              [shared, file](const std::string& token) { show_in_folder(shared.get(), file, token); });
}

void WindowDownloads::tell_failed(const std::string& name, const std::string& reason) {
  notifications_->show_notice(download_failed_text(name, reason), "", nullptr);
}

GDBusConnection* WindowDownloads::bus() {
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus_;
}

}  // namespace obrin::linux_desktop
