#include "platform/page_input.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/json_literal.h"

namespace obrin {
namespace {

// Browsers' preference when one copy offers several image types.
constexpr std::pair<const char*, const char*> IMAGE_TYPES[] = {
    {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/webp", "webp"}, {"image/bmp", "bmp"},
};

constexpr std::pair<const char*, const char*> KNOWN_EXTENSIONS[] = {
    {"png", "image/png"},       {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
    {"webp", "image/webp"},     {"bmp", "image/bmp"},       {"svg", "image/svg+xml"},     {"txt", "text/plain"},
    {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"mp4", "video/mp4"},         {"webm", "video/webm"},
    {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"},      {"ogg", "audio/ogg"},         {"opus", "audio/ogg"},
    {"m4a", "audio/mp4"},       {"wav", "audio/wav"},       {"json", "application/json"},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::optional<std::filesystem::path> local_file(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  std::string lower(uri.substr(0, scheme.size()));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower != scheme) return std::nullopt;
  std::string_view rest = uri.substr(scheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = rest.substr(slash);
  if (path.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  auto decoded = percent_decoded(path);
  // A path with a NUL inside names no file.
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(*decoded).lexically_normal();
}

std::string files_literal(const std::vector<IncomingFile>& files) {
  std::string out = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += ",";
    out += "{name:" + json_string_literal(files[i].name) + ",type:" + json_string_literal(files[i].type) + "}";
  }
  return out + "]";
}

// Builds the File objects of a delivery and forgets its bytes.
std::string take_files(unsigned id, const std::vector<IncomingFile>& files) {
  return "const incoming = window.__obrinIncoming && window.__obrinIncoming.get(" + std::to_string(id) +
         "); if (!incoming) return; window.__obrinIncoming.delete(" + std::to_string(id) +
         ");"
         "const meta = " +
         files_literal(files) +
         ";"
         "const data = new DataTransfer();"
         "meta.forEach((m, i) => data.items.add(new File(incoming[i] || [], m.name, { type: m.type })));";
}

}  // namespace

std::optional<std::string> pasted_image_type(const std::vector<std::string>& clipboard_types) {
  for (const auto& [type, extension] : IMAGE_TYPES)
    if (std::find(clipboard_types.begin(), clipboard_types.end(), type) != clipboard_types.end()) return type;
  return std::nullopt;
}

IncomingFile pasted_image_file(const std::string& image_type) {
  for (const auto& [type, extension] : IMAGE_TYPES)
    if (image_type == type) return {std::string("image.") + extension, type};
  return {"image", image_type};
}

std::vector<std::filesystem::path> dropped_file_paths(std::string_view uri_list) {
  std::vector<std::filesystem::path> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = local_file(line); path && path->is_absolute() && path->has_filename()) paths.push_back(*path);
  }
  return paths;
}

std::string dropped_file_type(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  if (extension.empty()) return "";
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [known, type] : KNOWN_EXTENSIONS)
    if (extension == known) return type;
  return "";
}

std::string incoming_begin_script(unsigned id, std::size_t file_count) {
  return "(window.__obrinIncoming = window.__obrinIncoming || new Map()).set(" + std::to_string(id) +
         ", Array.from({ length: " + std::to_string(file_count) + " }, () => []));";
}

std::string incoming_bytes_script(unsigned id, std::size_t file_index, std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16 |
                                (i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0);
    encoded += ALPHABET[chunk >> 18 & 63];
    encoded += ALPHABET[chunk >> 12 & 63];
    encoded += i + 1 < bytes.size() ? ALPHABET[chunk >> 6 & 63] : '=';
    encoded += i + 2 < bytes.size() ? ALPHABET[chunk & 63] : '=';
  }
  return "(() => { const incoming = window.__obrinIncoming && window.__obrinIncoming.get(" + std::to_string(id) +
         "); if (!incoming) return; const text = atob('" + encoded +
         "'); const bytes = new Uint8Array(text.length); for (let i = 0; i < text.length; i++) bytes[i] = "
         "text.charCodeAt(i); incoming[" +
         std::to_string(file_index) + "].push(bytes); })();";
}

const char* const INCOMING_GUARD_SCRIPT = R"js((() => {
  const held = { paste: 0, drop: false };
  Object.defineProperty(window, '__obrinHeld', { value: held });
  // Only the engine's own events (trusted) are held; the program's deliveries pass.
  window.addEventListener('paste', (event) => {
    if (!event.isTrusted || Date.now() - held.paste > 3000) return;
    held.paste = 0;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  // Accepted, so that the engine ends the drag with a drop (and not with its own default) ...
  window.addEventListener('dragover', (event) => {
    if (event.isTrusted && held.drop) event.preventDefault();
  }, true);
  // ... which the page never hears of: the program's drop, with the files, follows.
  window.addEventListener('drop', (event) => {
    if (!event.isTrusted || !held.drop) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
})();)js";

std::string hold_engine_paste_script() { return "window.__obrinHeld && (window.__obrinHeld.paste = Date.now());"; }

std::string hold_engine_drop_script(bool on) {
  return std::string("window.__obrinHeld && (window.__obrinHeld.drop = ") + (on ? "true" : "false") + ");";
}

std::string incoming_paste_script(unsigned id, const std::vector<IncomingFile>& files, const std::string& text,
                                  const std::string& html) {
  return "(() => {" + take_files(id, files) + "const text = " + json_string_literal(text) +
         ", html = " + json_string_literal(html) +
         ";"
         "if (text) data.setData('text/plain', text);"
         "if (html) data.setData('text/html', html);"
         "const target = document.activeElement || document.body || document.documentElement;"
         "const paste = new ClipboardEvent('paste', { bubbles: true, cancelable: true, composed: true, "
         "clipboardData: data });"
         "target.dispatchEvent(paste);"
         // What a browser does with a paste the page leaves alone: the text goes into the field.
         "if (!paste.defaultPrevented && text && (target.isContentEditable || "
         "(target.matches && target.matches('textarea, input')))) document.execCommand('insertText', false, text);"
         "})();";
}

std::string incoming_drop_script(unsigned id, const std::vector<IncomingFile>& files, double x, double y) {
  return "(() => {" + take_files(id, files) + "const x = " + std::to_string(x) + ", y = " + std::to_string(y) +
         ";"
         "const target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
         "const event = (type) => new DragEvent(type, { bubbles: true, cancelable: true, composed: true, "
         "clientX: x, clientY: y, dataTransfer: data });"
         "target.dispatchEvent(event('dragenter'));"
         "const over = event('dragover');"
         "target.dispatchEvent(over);"
         "target.dispatchEvent(event(over.defaultPrevented ? 'drop' : 'dragleave'));"
         "if (window.__obrinHeld) window.__obrinHeld.drop = false;"
         "})();";
}

}  // namespace obrin
