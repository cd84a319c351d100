// On Linux the places are a user's autostart folder and a system one of the case's own, and
// the entries are desktop files put there by hand.
#include "contract/autostart_backend.h"

#include <fstream>
#include <sstream>

#include "contract/linux/exec_line.h"
#include "platform/linux/autostart.h"
#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::contract {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// Plays the part of a Linux session around the autostart entry. put and switch_off write desktop
// files into a user's and a system folder, and the entry under test works on the same two folders,
// so each side sees what the other wrote. user_command reads the user's file back and splits its
// Exec value with unquote_exec, which refuses a malformed value instead of guessing.
class XdgPlaces final : public AutostartPlaces {
 public:
  // The counter is shared by all instances, so each gets folders of its own.
  XdgPlaces() {
    static int count = 0;
    const fs::path root = obrin::test::isolated_home() / "autostart-contract" / std::to_string(++count);
    places_ = {root / "config/autostart", {root / "etc/autostart"}};
  }

  std::shared_ptr<AutostartEntry> entry(const fs::path& program) override {
    return linux_desktop::make_xdg_autostart_entry(places_, program, "OBRIN", "chat.obrin.client", {"--autostart"});
  }

  void put(EntryScope scope, const fs::path& program) override {
    // The path goes between the quotes unescaped, so it must hold nothing that Exec escapes, such
    // as a quote, "$" or "%".
    write_file(file(scope),
               "[Desktop Entry]\nType=Application\nName=OBRIN\nExec=\"" + program.string() + "\" --autostart\n");
  }

  // As the session settings do: the key that the session reads, the file kept.
  void switch_off(EntryScope scope) override {
    // The key lands in the right group because [Desktop Entry] is the only one put writes; the
    // entry has to be there first.
    write_file(file(scope), read_file(file(scope)) + "X-GNOME-Autostart-enabled=false\n");
  }

  std::optional<std::vector<std::string>> user_command() override {
    const auto keys = linux_desktop::parse_desktop_entry(read_file(file(EntryScope::user)));
    if (!keys || !keys->contains("Exec")) return std::nullopt;
    return unquote_exec(keys->at("Exec"));
  }

 private:
  fs::path file(EntryScope scope) const {
    return (scope == EntryScope::user ? places_.user_dir : places_.system_dirs[0]) / "OBRIN.desktop";
  }

  linux_desktop::XdgAutostartPlaces places_;
};

}  // namespace

std::unique_ptr<AutostartPlaces> make_autostart_places() { return std::make_unique<XdgPlaces>(); }

fs::path program_in(const std::string& folder) { return fs::path("/opt") / folder / "obrin"; }

// Undoes the layers from the outside in: string escapes, then argument quoting, then "%%". Four
// backslashes in a quoted argument become two, then one. A malformed value gives none as a whole,
// an empty one an empty list.
std::optional<std::vector<std::string>> unquote_exec(std::string_view value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's':
        unescaped += ' ';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case '\\':
        unescaped += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  std::vector<std::string> arguments;
  const std::string_view reserved = "\t\n\"'\\><~|&;$*?#()`";
  size_t i = 0;
  while (i < unescaped.size()) {
    if (unescaped[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (unescaped[i] == '"') {
      // No end condition: the closing quote breaks the loop, and the size is checked before each
      // read.
      for (++i;; ++i) {
        if (i == unescaped.size()) return std::nullopt;  // no closing quote
        if (unescaped[i] == '"') break;
        if (unescaped[i] == '\\') {
          if (++i == unescaped.size() || std::string_view("\"`$\\").find(unescaped[i]) == std::string_view::npos)
            return std::nullopt;
        } else if (unescaped[i] == '`' || unescaped[i] == '$') {
          return std::nullopt;  // must be escaped inside quotes
        }
        argument += unescaped[i];
      }
      ++i;
      // A closing quote must end the argument: "a"b is refused, not joined as a shell would.
      if (i < unescaped.size() && unescaped[i] != ' ') return std::nullopt;
    } else {
      for (; i < unescaped.size() && unescaped[i] != ' '; ++i) {
        if (reserved.find(unescaped[i]) != std::string_view::npos) return std::nullopt;
        argument += unescaped[i];
      }
    }
    std::string expanded;
    for (size_t k = 0; k < argument.size(); ++k) {
      if (argument[k] == '%') {
        // Only "%%" passes, as one "%": 100%% gives 100%. A field code such as %f is refused.
        if (k + 1 == argument.size() || argument[k + 1] != '%') return std::nullopt;
        ++k;
      }
      expanded += argument[k];
    }
    // Also reached for an empty pair of quotes, which counts as an empty argument.
    arguments.push_back(expanded);
  }
  return arguments;
}

}  // namespace obrin::contract
