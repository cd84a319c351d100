// The window geometry memory: remembers each window's size, position, maximised, full-screen and
// decoration state by label in ".window-state.json" of the configuration directory, restores it
// when a window is created and writes the file when the program exits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/shell.h"

namespace obrin::shell {

inline constexpr const char* WINDOW_STATE_FILE_NAME = ".window-state.json";

struct WindowStateRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;  // not tracked: true in every record made here, never applied
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowStateRecord&) const = default;
};

using WindowStateCache = std::map<std::string, WindowStateRecord, std::less<>>;

// Text of the file: labels to records, two-space indentation, no final line break.
std::string serialize_window_state(const WindowStateCache& cache);
// A damaged text gives none.
std::optional<WindowStateCache> parse_window_state(std::string_view text);

// Whether a corner of the remembered rectangle lies on one of the monitors.
bool any_corner_on_monitor(const WindowStateRecord& record, const std::vector<Rect>& monitors);

class WindowStateMemory {
 public:
  // file: where the cache lives; none when the configuration directory is unknown.
  explicit WindowStateMemory(std::optional<std::filesystem::path> file);

  // Reads the file into the cache; a missing or damaged file gives an empty cache.
  void load();
  // Restores the remembered geometry of a new (still hidden) window, then follows its moves,
  // resizes and close requests.
  void attach(const std::shared_ptr<NativeWindow>& window, const std::vector<Rect>& monitors);
  // Refreshes the record of every window still open and writes the file (flushed temporary
  // file and rename, so that neither a crash nor a power loss leaves it cut). A failure is ignored.
  void save();

  WindowStateCache snapshot() const;

 private:
  void refresh(const std::string& label, const WindowGeometry& now);
  void follow(const std::string& label, const WindowEvent& event);

  std::optional<std::filesystem::path> file_;
  mutable std::mutex lock_;
  WindowStateCache cache_;
  std::vector<std::weak_ptr<NativeWindow>> windows_;
};

}  // namespace obrin::shell
