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

std::string quote_nsis_argument(std::string_view argument) {
  const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and one more escapes it.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    out += c;
    backslashes = 0;
  }
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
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
      for (const auto& argument : settings.process_args) add(line, quote_nsis_argument(argument));
    }
    for (const auto& extra : settings.installer_args) add(line, extra);
    return {installer, line};
  }

  const std::filesystem::path msiexec =
      systemroot ? std::filesystem::path(*systemroot) / "System32" / "msiexec.exe" : std::filesystem::path("msiexec.exe");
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
