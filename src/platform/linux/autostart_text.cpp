// The text rules of autostart files: quoting of the command, string escapes, parsing, and
// what makes an entry start with the session.
#include <string>

#include "platform/linux/autostart.h"
#include "platform/linux/utf8_text.h"

namespace obrin::linux_desktop {
namespace {

// Characters that make an argument of an Exec line need quotes.
constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A key: a name without '=', '[' or ']' and without spaces at its ends, with an optional
// "[locale]" after it.
bool is_key_name(std::string_view key) {
  // Without a '[' the search gives npos and substr takes the whole key. "Name[ru]" splits into the
  // name "Name" and the rest "ru]".
  const auto open = key.find('[');
  const std::string_view name = key.substr(0, open);
  if (name.empty() || is_space(name.front()) || is_space(name.back())) return false;
  if (name.find_first_of("=]") != std::string_view::npos) return false;
  if (open == std::string_view::npos) return true;
  const std::string_view locale = key.substr(open + 1);
  // The size check demands at least one character before the closing bracket, so "Name[]" is
  // refused, as is a nested bracket such as "Name[a[b]".
  return locale.size() >= 2 && locale.back() == ']' &&
         locale.substr(0, locale.size() - 1).find_first_of("[]") == std::string_view::npos;
}

// A boolean value as the session reads it: "true" or "1", "false" or "0", trailing spaces
// allowed; anything else has no meaning.
std::optional<bool> boolean_value(const DesktopEntryKeys& keys, std::string_view key) {
  const auto found = keys.find(key);
  if (found == keys.end()) return std::nullopt;
  std::string_view value = found->second;
  while (!value.empty() && (is_space(value.back()) || value.back() == '\n' || value.back() == '\r'))
    value.remove_suffix(1);
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

}  // namespace

// Works in two passes: '%' is doubled first, then the backslashes go in while the quotes are put
// around. For example, 50% $x becomes "50%% \$x", with the quotes being part of the result.
std::string quote_exec_argument(std::string_view argument, bool always_quote) {
  std::string plain;
  for (char c : argument) {
    if (c == '%') plain += '%';
    plain += c;
  }
  // An empty argument must still be quoted, or it would vanish from the command line. '%' alone
  // does not call for quotes, so 50% comes back as 50%% without them.
  if (!always_quote && !argument.empty() && argument.find_first_of(RESERVED) == std::string_view::npos) return plain;
  std::string quoted = "\"";
  for (char c : plain) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string escape_desktop_string(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// For the program /opt/a$b, quoting gives "/opt/a\$b" and the string escapes then give
// "/opt/a\\$b". A reader undoes the two layers in the opposite order, so swapping them here would
// change the command.
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // The argument quoting comes first; the string escapes of the file apply to its result.
  std::string command = quote_exec_argument(program.native(), true);
  for (const auto& argument : arguments) command += ' ' + quote_exec_argument(argument);
  return escape_desktop_string(command);
}

// Goes through the text line by line and gives up at the first malformed line, so the caller never
// gets a partial set of keys. Lines in later groups are checked just as strictly, though their
// keys are dropped.
std::optional<DesktopEntryKeys> parse_desktop_entry(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  DesktopEntryKeys keys;
  bool seen_group = false;
  bool in_entry_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line break has end == npos; the whole rest is then removed, which ends
    // the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_left(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      if (close == std::string_view::npos || !trim_left(line.substr(close + 1)).empty()) return std::nullopt;
      const std::string_view group = line.substr(1, close - 1);
      if (group.empty() || group.find('[') != std::string_view::npos) return std::nullopt;
      if (!seen_group && group != "Desktop Entry") return std::nullopt;
      seen_group = true;
      // Set anew at each header, so keys under a later group such as "[Desktop Action New]" do not
      // mix with the entry's own.
      in_entry_group = group == "Desktop Entry";
      continue;
    }
    const auto equals = line.find('=');
    if (!seen_group || equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim_right(line.substr(0, equals));
    if (!is_key_name(key)) return std::nullopt;
    // The line is cut at its first '=', so a value may contain more of them. A repeated key keeps
    // its last value, and spaces at the end of the value stay.
    if (in_entry_group) keys[std::string(key)] = std::string(trim_left(line.substr(equals + 1)));
  }
  if (!seen_group) return std::nullopt;
  return keys;
}

bool autostart_keys_enabled(const DesktopEntryKeys& keys) {
  const auto type = keys.find("Type");
  if (type == keys.end() || type->second != "Application") return false;
  const auto exec = keys.find("Exec");
  if (exec == keys.end() || exec->second.empty()) return false;
  // The comparison is with an optional: a missing or unreadable value equals neither true nor
  // false. Hidden therefore counts only when clearly true, and the session switch below only when
  // clearly false.
  if (boolean_value(keys, "Hidden") == true) return false;
  if (boolean_value(keys, "X-GNOME-Autostart-enabled") == false) return false;
  return true;
}

std::string autostart_file_text(const AutostartFileContent& content) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_desktop_string(content.name) + '\n';
  // Written as it stands, because exec_value has already applied the string escapes; a second pass
  // would double its backslashes again.
  text += "Exec=" + content.exec + '\n';
  text += "Icon=" + escape_desktop_string(content.icon) + '\n';
  if (content.hidden)
    text += "Hidden=true\n";
  else
    text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::filesystem::path live_program_path(const std::string& link_target,
                                        const std::function<bool(const std::filesystem::path&)>& exists) {
  constexpr std::string_view DELETED = " (deleted)";
  // The full name is tested first, so a program whose real file name ends in " (deleted)" keeps
  // it. Otherwise "/opt/app (deleted)" becomes "/opt/app" if that exists, and if neither does, the
  // link target is returned unchanged.
  if (link_target.ends_with(DELETED) && !exists(link_target)) {
    std::filesystem::path replaced = link_target.substr(0, link_target.size() - DELETED.size());
    if (exists(replaced)) return replaced;
  }
  return link_target;
}

}  // namespace obrin::linux_desktop
