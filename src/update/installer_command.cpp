#include "update/installer_command.h"

namespace obrin::update {
namespace {

enum class Mode { basic_ui, quiet, passive };

// "passive" is also what an absent or unknown setting means.
Mode install_mode(const std::string& setting) {
  if (setting == "basicUi") return Mode::basic_ui;
  if (setting == "quiet") return Mode::quiet;
  return Mode::passive;
}

void add(std::string& line, std::string_view argument) {
  if (!line.empty()) line += ' ';
  line += argument;
}

}  // namespace

// The NSIS installer reads its whole command line for switches of its own before the installer's
// script reads /ARGS, with rules of its own: a word that begins with a quote runs to the next
// quote, any other word to the next space, and a word that begins with "/", after its opening
// quote or without one, may be one of its switches ("/S " silent, "/D=" another folder). It has
// no escape for a quote, so a quote inside an argument would end the word early and hand the rest
// to it as words of its own; and no quoting hides a leading "/" from it ("/S x" quoted still reads
// as silent). Such an argument is left out: the installer runs as asked, into its own folder, and
// the restarted program lacks only that argument. Every argument passed on is then exactly one
// word to NSIS that does not begin with "/".
std::optional<std::string> quote_nsis_argument(std::string_view argument) {
  if (argument.find('"') != std::string_view::npos || argument.starts_with('/')) return std::nullopt;
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  if (!enclose) return std::string(argument);
  // Backslashes mean something to the program's reader only before a quote: here the closing one.
  const std::size_t last = argument.find_last_not_of('\\');
  const std::size_t trailing = argument.size() - (last == std::string_view::npos ? 0 : last + 1);
  std::string out = "\"";
  out += argument;
  out.append(trailing, '\\');
  out += '"';
  return out;
}

std::string quote_msi_arguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    std::string quoted;
    if (argument.empty()) {
      quoted = "\"\"\"\"";
    } else if (argument.find_first_of(" \"") == std::string::npos) {
      quoted = argument;
    } else {
      std::string escaped;
      for (const char c : argument) escaped += c == '"' ? std::string("\"\"\"\"") : std::string(1, c);
      const std::size_t equals = escaped.find('=');
      if (escaped.starts_with('-') && equals != std::string::npos)
        quoted = escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
      else
        quoted = "\"\"" + escaped + "\"\"";
    }
    add(line, quoted);
  }
  return line;
}

Result<std::vector<std::string>> package_install_arguments(const std::filesystem::path& package,
                                                           const std::string& version, const std::string& signature,
                                                           const InstallSettings& settings) {
  if (!settings.install_helper.is_absolute())
    return fail("the install helper \"" + settings.install_helper.string() + "\" is not an absolute path");
  return std::vector<std::string>{settings.install_helper.string(), package.string(), version, signature};
}

InstallerCommand installer_command(InstallerKind kind, const std::filesystem::path& installer,
                                   const InstallSettings& settings, const std::optional<std::string>& systemroot) {
  const Mode mode = install_mode(settings.install_mode);
  std::string line;
  if (kind != InstallerKind::msi) {
    if (mode == Mode::passive) add(line, "/P");
    if (mode == Mode::quiet) add(line, "/S");
    add(line, "/UPDATE");
    if (settings.restart_after_install) {
      if (mode != Mode::basic_ui) add(line, "/R");
      add(line, "/ARGS");
      for (const auto& argument : settings.process_args)
        if (const auto quoted = quote_nsis_argument(argument)) add(line, *quoted);
    }
    for (const auto& extra : settings.installer_args) add(line, extra);
    return {installer, line};
  }

  const std::filesystem::path msiexec = systemroot ? std::filesystem::path(*systemroot) / "System32" / "msiexec.exe"
                                                   : std::filesystem::path("msiexec.exe");
  add(line, "/i");
  // A path with a space would be two arguments to msiexec.
  const auto utf8 = installer.u8string();
  const std::string path(utf8.begin(), utf8.end());
  add(line, path.find(' ') == std::string::npos ? path : "\"" + path + "\"");
  add(line, mode == Mode::passive ? "/passive" : mode == Mode::quiet ? "/quiet" : "/qb+");
  add(line, "/promptrestart");
  for (const auto& extra : settings.installer_args) add(line, extra);
  if (settings.restart_after_install) {
    add(line, "AUTOLAUNCHAPP=True");
    add(line, "LAUNCHAPPARGS=\"" + quote_msi_arguments(settings.process_args) + "\"");
  }
  return {msiexec, line};
}

}  // namespace obrin::update
