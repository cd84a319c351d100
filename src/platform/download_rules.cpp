#include "platform/download_rules.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace obrin {
namespace {

// Characters no file name of either system may hold, or that a file manager or a notification
// would read as something else than text.
bool reserved_ascii(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*';
}

// Code points that change how the rest of a name reads (direction overrides turn "gpj.exe" into
// what looks like "exe.jpg"), and the C1 controls.
bool misleading_code_point(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// The length of the UTF-8 sequence at text[i] and its code point; 0 when it is not valid UTF-8.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf)
    length = 2, code = lead & 0x1f;
  else if (lead >= 0xe0 && lead <= 0xef)
    length = 3, code = lead & 0x0f;
  else if (lead >= 0xf0 && lead <= 0xf4)
    length = 4, code = lead & 0x07;
  else
    return 0;
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3f);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// The longest start of text of at most limit bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

bool is_trimmed(char c) { return c == '.' || c == ' '; }

// Names Windows keeps for devices, whatever the extension.
bool device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const char* word : plain)
    if (stem == word) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  // Any one digit, and the superscript ¹ ² ³, which Windows counts as digits in those names.
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

// Splits at the last dot that is not the first character: "a.tar.gz" gives "a.tar" and ".gz".
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

DownloadVerdict decide_download(const DownloadRequest& request, std::string_view chat_origin,
                                UnaskedDownloads& unasked) {
  if (!request.top_document) return DownloadVerdict::refused_frame;
  if (chat_origin.empty() || chat_origin == "null" || request.requester_origin != chat_origin)
    return DownloadVerdict::refused_origin;
  if (request.user_gesture) return DownloadVerdict::allowed;
  const bool quiet = !unasked.last || request.at - *unasked.last >= UNASKED_DOWNLOAD_QUIET;
  unasked.last = request.at;
  return quiet ? DownloadVerdict::allowed : DownloadVerdict::refused_unasked_burst;
}

std::string clean_download_name(std::string_view offered) {
  const auto slash = offered.find_last_of("/\\");
  if (slash != std::string_view::npos) offered.remove_prefix(slash + 1);

  std::string name;
  for (std::size_t i = 0; i < offered.size();) {
    char32_t code = 0;
    const std::size_t length = utf8_sequence(offered, i, code);
    if (length == 0) {
      name += '_';
      ++i;
      continue;
    }
    if ((length == 1 && reserved_ascii(static_cast<unsigned char>(offered[i]))) || misleading_code_point(code))
      name += '_';
    else
      name.append(offered.substr(i, length));
    i += length;
  }

  std::size_t first = 0;
  while (first < name.size() && is_trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_trimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.empty()) return DEFAULT_DOWNLOAD_NAME;
  if (device_name(name)) name.insert(0, "_");

  if (name.size() > MAX_DOWNLOAD_NAME_BYTES) {
    auto [stem, extension] = stem_and_extension(name);
    // A long "extension" is just part of the name.
    if (extension.size() > 16) extension = {};
    std::string shortened(utf8_prefix(stem, MAX_DOWNLOAD_NAME_BYTES - extension.size()));
    while (!shortened.empty() && is_trimmed(shortened.back())) shortened.pop_back();
    if (shortened.empty()) return DEFAULT_DOWNLOAD_NAME;
    name = shortened + std::string(extension);
  }
  return name;
}

std::string numbered_download_name(const std::string& name, unsigned n) {
  if (n == 0) return name;
  auto [stem, extension] = stem_and_extension(name);
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::string partial_download_name(const std::string& name, unsigned n) {
  const std::string ending = (n ? "." + std::to_string(n) : std::string()) + ".obrin-part";
  // A name the user chose may be as long as the system allows: the hidden one then takes only its
  // start, and the number keeps two such apart.
  const std::size_t room = MAX_FILE_NAME_BYTES - 1 - ending.size();
  return "." + std::string(utf8_prefix(name, room)) + ending;
}

bool download_leaves_margin(std::uint64_t free_bytes, std::optional<std::uint64_t> still_to_come) {
  const std::uint64_t needed = still_to_come.value_or(0);
  return free_bytes >= needed && free_bytes - needed >= DOWNLOAD_DISK_MARGIN_BYTES;
}

std::string download_saved_text(const std::string& name) { return "Файл сохранён: " + name; }

std::string download_failed_text(const std::string& name, const std::string& reason) {
  return "Не удалось сохранить файл " + name + ": " + reason;
}

std::optional<double> downloads_progress(const std::vector<DownloadProgressPart>& parts,
                                         DownloadClock::time_point now) {
  std::uint64_t received = 0, expected = 0;
  for (const auto& part : parts) {
    if (!part.expected || *part.expected == 0 || now - part.started < DOWNLOAD_PROGRESS_AFTER) continue;
    received += std::min(part.received, *part.expected);
    expected += *part.expected;
  }
  if (expected == 0) return std::nullopt;
  return static_cast<double>(received) / static_cast<double>(expected);
}

}  // namespace obrin
