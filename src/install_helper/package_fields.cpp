#include "install_helper/package_fields.h"

#include "install_helper/child_process.h"

namespace obrin::install_helper {
namespace {

// Field names of a control file are compared without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

PackageFields parse_control_fields(std::string_view text) {
  PackageFields fields;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.starts_with(' ') || line.starts_with('\t')) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    if (same_name(name, "Package")) fields.package = value;
    if (same_name(name, "Version")) fields.version = value;
  }
  return fields;
}

Result<PackageFields> read_package_fields(const std::string& package, const std::vector<std::string>& environment) {
  // Asking for two fields makes dpkg-deb print their names as well; for a single one it prints the
  // bare value.
  auto run = run_tool({DPKG_DEB, "--field", package, "Package", "Version"}, environment, true);
  if (!run) return fail(run.error());
  if (run->status != 0) return fail("dpkg-deb не читает файл как пакет (код " + std::to_string(run->status) + ")");
  return parse_control_fields(run->output);
}

}  // namespace obrin::install_helper
