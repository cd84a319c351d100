// Downloads are the program's: who may start one, under which name it is saved, when the disk is
// too full, and what the user reads about it. Each backend hands over the plain facts its engine
// gives and carries out the answer; nothing here touches files.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrin {

using DownloadClock = std::chrono::steady_clock;

// What the backend knows about a download that is about to start.
struct DownloadRequest {
  // ASCII serialization of the requesting document's origin ("https://chat.example"); "" when the
  // backend cannot tell.
  std::string requester_origin;
  bool top_document = false;  // the window's top-level document asks, not a frame inside it
  bool user_gesture = false;  // a click or key of the user started it
  DownloadClock::time_point at;
};

// Downloads that no user gesture started, remembered per window: a page may save one file by
// itself (a "your export is ready" download), not a stream of them.
struct UnaskedDownloads {
  std::optional<DownloadClock::time_point> last;
};

// How long a page must stay quiet before it may start a download by itself again.
inline constexpr std::chrono::seconds UNASKED_DOWNLOAD_QUIET{10};

enum class DownloadVerdict {
  allowed,
  refused_frame,          // a frame inside the page: other people's content
  refused_origin,         // a document of another origin than the chat
  refused_unasked_burst,  // one more download in a row that no click started
};

// chat_origin: the ASCII serialization of the chat server's origin; empty or "null": no document
// may download. Every unasked request, allowed or not, restarts the quiet time.
DownloadVerdict decide_download(const DownloadRequest& request, std::string_view chat_origin,
                                UnaskedDownloads& unasked);

// The name a file is saved under: the last path part of the offered name, with control and
// reserved characters replaced, no leading dots or spaces, no trailing dots or spaces, at most
// MAX_DOWNLOAD_NAME_BYTES bytes of whole UTF-8 characters (the extension kept); the default name
// when nothing is left.
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 200;
inline constexpr const char* DEFAULT_DOWNLOAD_NAME = "файл";
std::string clean_download_name(std::string_view offered);

// The n-th choice for a cleaned name: 0 is the name itself, then "имя (1).ext", "имя (2).ext", …
// (a name that starts with its only dot, such as ".bashrc", cannot reach here: the dots are gone).
std::string numbered_download_name(const std::string& name, unsigned n);

// The hidden name the transfer is written under beside its final place, until it is complete:
// ".имя.ext.obrin-part", then ".имя.ext.1.obrin-part", … for the n-th try; a name too long for
// that is cut between characters, so that the hidden name stays within MAX_FILE_NAME_BYTES.
inline constexpr std::size_t MAX_FILE_NAME_BYTES = 255;  // of one path part, on the usual file systems
std::string partial_download_name(const std::string& name, unsigned n);

// The free space a download must leave on its disk.
inline constexpr std::uint64_t DOWNLOAD_DISK_MARGIN_BYTES = 256ull * 1024 * 1024;

// Whether the disk keeps its margin: free_bytes is free now (what was written so far already
// counts), still_to_come what the transfer will still write, when known.
bool download_leaves_margin(std::uint64_t free_bytes, std::optional<std::uint64_t> still_to_come);

// What one running download has done, for the progress shown beside the program's icon.
struct DownloadProgressPart {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> expected;  // the size the server announced, when it did
  DownloadClock::time_point started;
};

// A download that ends at once shows no progress: only those that have run a moment and whose
// size is known count. The share of all they announced that has come (0 to 1); nothing when none
// counts, and the progress is then taken away.
inline constexpr std::chrono::seconds DOWNLOAD_PROGRESS_AFTER{1};
std::optional<double> downloads_progress(const std::vector<DownloadProgressPart>& parts, DownloadClock::time_point now);

// What the user reads.
std::string download_saved_text(const std::string& name);
std::string download_failed_text(const std::string& name, const std::string& reason);
inline constexpr const char* DOWNLOAD_REASON_NO_SPACE = "на диске осталось слишком мало места";
inline constexpr const char* DOWNLOAD_REASON_CUT = "передача прервалась";
inline constexpr const char* DOWNLOAD_REASON_WRITE = "не удалось записать файл в папку загрузок";
inline constexpr const char* DOWNLOAD_REASON_UNASKED = "страница начала слишком много загрузок без нажатия";

}  // namespace obrin
