// An in-memory file-system view with a fixed listing order, counting what it is asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system_view.h"

namespace obrin::game::test {

class FakeFiles final : public FileSystemView {
 public:
  struct Entry {
    std::string name;
    std::optional<std::string> content;  // none: the file can't be read
  };

  // Adding the same path again replaces its whole listing. Paths are matched exactly, case
  // included, so a test must spell them as the code under test will pass them.
  void add_directory(std::string path, std::vector<Entry> entries) {
    directories_[std::move(path)] = std::move(entries);
  }

  Result<std::vector<std::string>> list_directory(std::string_view path) const override {
    // Counted before the lookup, so a failed listing counts too.
    ++listings;
    auto found = directories_.find(std::string(path));
    if (found == directories_.end()) return fail("no such directory");
    std::vector<std::string> names;
    for (const auto& entry : found->second) names.push_back(entry.name);
    return names;
  }

  Result<std::string> read_text_file(std::string_view path) const override {
    ++reads;
    read_paths.emplace_back(path);
    // Builds each full path with a backslash and compares it. An entry without content is passed
    // over and ends in the same failure as an unknown path.
    for (const auto& [dir, entries] : directories_)
      for (const auto& entry : entries)
        if (dir + "\\" + entry.name == path && entry.content) return *entry.content;
    return fail("can't read");
  }

  // Mutable because the counting happens inside const overrides.
  mutable int listings = 0;
  mutable int reads = 0;
  mutable std::vector<std::string> read_paths;

 private:
  std::map<std::string, std::vector<Entry>> directories_;
};

}  // namespace obrin::game::test
