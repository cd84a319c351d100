// The page zoom of a window and the small file that remembers it per user: "zoom.json" in the
// configuration directory, {"zoom": 1.25}. Ctrl+plus and Ctrl+minus (and the wheel with Ctrl) walk
// the steps below; a missing, damaged or out-of-range file gives 100 %.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace obrin {

inline constexpr const char* ZOOM_FILE_NAME = "zoom.json";
inline constexpr double DEFAULT_ZOOM = 1.0;
inline constexpr double MIN_ZOOM = 0.5;
inline constexpr double MAX_ZOOM = 2.0;
// The levels the keys and the wheel go through, from MIN_ZOOM to MAX_ZOOM.
inline constexpr double ZOOM_STEPS[] = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

enum class ZoomChange { in, out, reset };

// The level after a key press or a wheel step: the next step up or down from any level (one
// between steps goes to the neighbouring step), or the default for reset. Stays within the range.
double next_zoom_level(double current, ZoomChange change);

// The file's text, one line.
std::string serialize_zoom_level(double level);
// None unless the text is a JSON object whose "zoom" is a number within MIN_ZOOM..MAX_ZOOM.
std::optional<double> parse_zoom_level(std::string_view text);

// The remembered level, or DEFAULT_ZOOM when the file is missing, unreadable or damaged.
double read_zoom_level(const std::filesystem::path& file);
// Replaces the file atomically (see atomic_file.h); the level is clamped to the range first.
Result<void> write_zoom_level(const std::filesystem::path& file, double level);

}  // namespace obrin
