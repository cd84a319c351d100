// The autostart entry as an XDG autostart file: "<product>.desktop" in the user's
// $XDG_CONFIG_HOME/autostart, which overrides a system file of the same name in one of the
// $XDG_CONFIG_DIRS/autostart folders. Only the user's folder is ever written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/autostart.h"

namespace obrin::linux_desktop {

// The autostart folders: the user's, then the system's in order of importance.
struct XdgAutostartPlaces {
  std::filesystem::path user_dir;
  std::vector<std::filesystem::path> system_dirs;
};

// The folders from $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS as they are now.
Result<XdgAutostartPlaces> xdg_autostart_places();

// One argument of an Exec line, quoted with double quotes when it needs them (always when
// always_quote): '"', '`', '$' and '\' get a backslash, and '%' is doubled so that it is not
// taken for a field code.
std::string quote_exec_argument(std::string_view argument, bool always_quote = false);

// A value written as a desktop-file string: '\' doubled, line breaks, tabs and carriage returns
// as \n, \t and \r.
std::string escape_desktop_string(std::string_view value);

// The Exec value as it stands in the file: the program path always quoted, then the arguments.
std::string exec_value(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The keys of the group "Desktop Entry", values as written (not unescaped).
using DesktopEntryKeys = std::map<std::string, std::string, std::less<>>;

// None when the text is not a desktop file: not UTF-8, a line that is neither a comment, a
// group header nor "key=value", a key before the first group, or a first group other than
// "Desktop Entry".
std::optional<DesktopEntryKeys> parse_desktop_entry(std::string_view text);

// Whether the session starts an entry with these keys: an application with a command that is
// neither Hidden nor switched off in the session settings (X-GNOME-Autostart-enabled=false).
bool autostart_keys_enabled(const DesktopEntryKeys& keys);

struct AutostartFileContent {
  std::string name;     // the entry's Name, also its file name without ".desktop"
  std::string icon;     // the icon's name in the icon theme
  std::string exec;     // as exec_value gives it
  bool hidden = false;  // true: the file only hides a system entry of the same name
};

// The whole text of the user's file.
std::string autostart_file_text(const AutostartFileContent& content);

// The target of /proc/self/exe: when the running file was replaced (an upgrade), the kernel
// adds " (deleted)"; the path without it is used when that names an existing file.
std::filesystem::path live_program_path(const std::string& link_target,
                                        const std::function<bool(const std::filesystem::path&)>& exists);

// The entry for the running program, started with these arguments. The folders are read from
// the environment at every call.
std::shared_ptr<AutostartEntry> make_xdg_autostart_entry(std::string product_name, std::string identifier,
                                                         std::vector<std::string> arguments);

// The same over fixed folders and a given program path.
std::shared_ptr<AutostartEntry> make_xdg_autostart_entry(XdgAutostartPlaces places, std::filesystem::path program,
                                                         std::string product_name, std::string identifier,
                                                         std::vector<std::string> arguments);

}  // namespace obrin::linux_desktop
