// Images and files that the user brings into a page: an image pasted from the clipboard and files
// dropped from the file manager reach the page as File objects, as in a browser. The web engine
// hands neither over by itself (its paste and drop events carry no files), so the backend reads
// them and delivers them through the page's own paste and drop events; what is delivered, and
// under which names, is decided here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace obrin {

// A file on its way into the page.
struct IncomingFile {
  std::string name;  // what the page reads as File.name
  std::string type;  // its media type, "" when unknown
};

// The image type of the clipboard's offers that a paste hands over as a file, the one a browser
// would pick first; none when the clipboard holds no image.
std::optional<std::string> pasted_image_type(const std::vector<std::string>& clipboard_types);

// The file a pasted image becomes: "image.png" and so on, as browsers name it.
IncomingFile pasted_image_file(const std::string& image_type);

// The local files of a dropped text/uri-list (RFC 2483: one URI a line, "#" comments): file URIs
// of this machine only (no host, or "localhost"), decoded to absolute paths; anything else (web
// addresses, other machines' files, broken escapes) is left out.
std::vector<std::filesystem::path> dropped_file_paths(std::string_view uri_list);

// The media type a dropped file is announced with, from its name; "" when not known.
std::string dropped_file_type(const std::filesystem::path& path);

// Files above this size are not read into the page (a message box says so).
inline constexpr std::uintmax_t INCOMING_FILE_LIMIT = 256ull * 1024 * 1024;

// The script pieces that carry files into the page, run in a script world of the program's own
// (so that no page script can see or alter them on the way). Each piece is a whole statement.
// id: one delivery; the bytes go in order, in pieces of any size.
std::string incoming_begin_script(unsigned id, std::size_t file_count);
std::string incoming_bytes_script(unsigned id, std::size_t file_index, std::string_view bytes);
// Delivers as a paste into the focused element, with the clipboard's text and markup beside the
// files (either may be empty); when the page leaves the paste to the browser, the text goes in.
std::string incoming_paste_script(unsigned id, const std::vector<IncomingFile>& files, const std::string& text,
                                  const std::string& html);
// Run at the start of every document in the same world: while the program delivers a paste or a
// drop itself, the engine's own event of it (which carries no files) is kept from the page, so
// that the page hears of each act once and the engine adds nothing of its own (the addresses of
// dropped files written into the message box, the clipboard's text beside the image).
extern const char* const INCOMING_GUARD_SCRIPT;
// The engine's next paste, within a few seconds, is the program's to deliver.
std::string hold_engine_paste_script();
// The engine's drop of the drag now over the page is the program's to deliver (on), or is not.
std::string hold_engine_drop_script(bool on);

// Delivers as a drop at the point (CSS pixels of the top document): dragenter, dragover and, when
// the page accepts it there (as it must in a browser), drop; else dragleave.
std::string incoming_drop_script(unsigned id, const std::vector<IncomingFile>& files, double x, double y);

}  // namespace obrin
