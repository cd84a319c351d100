// What the contract tests need of each system beyond the interface under test: a second real
// process, the current process's view of itself, and the forms of paths the backend answers
// with. Defined in tests/contract/linux/backend.cpp and tests/contract/windows/backend.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_list.h"

namespace obrin::contract {

// The helper program built beside the test programs (tests/contract/helper.cpp).
std::filesystem::path helper_program();

// A running program; ended (killed) when the test lets go of it.
class Child {
 public:
  // Runs program with these arguments (after its own path), in folder when one is given.
  Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& folder = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const;
  std::uint32_t pid() const;
  // The exit code, or none when it has not ended within the limit.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::uint32_t own_pid();

// The helper's own arguments after its path, and its working folder, as UTF-8.
std::vector<std::string> arguments_of(int argc, char** argv);
std::string current_folder();

// The backend's process table, and the path it shows for an executable.
std::unique_ptr<ProcessTable> make_process_table();
std::string process_path_form(const std::filesystem::path& executable);

// A path from the UTF-8 text the backends hand around.
inline std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace obrin::contract
