/*
 * Walks the zoom along a fixed list of levels and converts it to and from its JSON text. Bad
 * numbers are treated differently in the two directions: writing forces them into the range, while
 * parsing rejects them and read_zoom_level then falls back to the default. The current level is
 * the caller's to keep.
 */
#include "platform/zoom_level.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/atomic_file.h"

namespace obrin {
namespace {

// Levels read back from a file or set by a wheel are compared with the steps with some slack,
// so that 1.1 written and read again is still the step 1.1.
constexpr double SAME_LEVEL = 0.001;

// The finite check comes first because std::clamp would hand a NaN back unchanged.
double clamp_zoom(double level) {
  if (!std::isfinite(level)) return DEFAULT_ZOOM;
  return std::clamp(level, MIN_ZOOM, MAX_ZOOM);
}

}  // namespace

double next_zoom_level(double current, ZoomChange change) {
  current = clamp_zoom(current);
  switch (change) {
    case ZoomChange::reset:
      return DEFAULT_ZOOM;
    case ZoomChange::in:
      // The slack keeps a press from being lost on a tiny difference: 1.0995 goes to 1.25, not to
      // 1.1.
      for (double step : ZOOM_STEPS)
        if (step > current + SAME_LEVEL) return step;
      return MAX_ZOOM;
    case ZoomChange::out:
      // Searched from the top down, so the first hit is the nearest lower step: 1.2 gives 1.1.
      for (auto step = std::rbegin(ZOOM_STEPS); step != std::rend(ZOOM_STEPS); ++step)
        if (*step < current - SAME_LEVEL) return *step;
      return MIN_ZOOM;
  }
  return current;
}

std::string serialize_zoom_level(double level) {
  nlohmann::json root = nlohmann::json::object();
  root["zoom"] = clamp_zoom(level);
  return root.dump() + "\n";
}

std::optional<double> parse_zoom_level(std::string_view text) {
  const auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const auto found = root.find("zoom");
  if (found == root.end() || !found->is_number()) return std::nullopt;
  const double level = found->get<double>();
  // 2.0005 passes and is returned as 2.0; 2.01 is refused.
  if (!std::isfinite(level) || level < MIN_ZOOM - SAME_LEVEL || level > MAX_ZOOM + SAME_LEVEL) return std::nullopt;
  return clamp_zoom(level);
}

double read_zoom_level(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return DEFAULT_ZOOM;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return DEFAULT_ZOOM;
  return parse_zoom_level(text.str()).value_or(DEFAULT_ZOOM);
}

Result<void> write_zoom_level(const std::filesystem::path& file, double level) {
  return write_file_atomically(file, serialize_zoom_level(level));
}

}  // namespace obrin
