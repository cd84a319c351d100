/*
 * Converts window records to JSON and back, and keeps a label-keyed cache of them in step with the
 * live windows. load() replaces the whole cache, so it belongs before the first attach(). attach()
 * restores or creates a record and subscribes to the window's events, which follow() and refresh()
 * write into the cache until save() stores a copy. One mutex guards the cache and the window list;
 * it is not held while geometry is read or applied.
 */
#include "shell/window_state.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"

namespace obrin::shell {
namespace {

using Json = nlohmann::ordered_json;

// Stores a value only if it fits T, so the cast cannot wrap. For a 32-bit unsigned field,
// 4294967296 fails the unsigned test and -1 fails the signed one; 1.0 is no integer and is refused
// too.
template <class T>
bool read_integer(const Json& record, const char* name, T& out) {
  auto found = record.find(name);
  if (found == record.end() || !found->is_number_integer()) return false;
  if (found->is_number_unsigned()) {
    auto value = found->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(value);
    return true;
  }
  auto value = found->get<std::int64_t>();
  if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(value);
  return true;
}

bool read_bool(const Json& record, const char* name, bool& out) {
  auto found = record.find(name);
  if (found == record.end() || !found->is_boolean()) return false;
  out = found->get<bool>();
  return true;
}

// The left and top edges belong to the area, the right and bottom ones do not: with x 0 and width
// 1920, 1919 is inside and 1920 outside.
bool contains(const Rect& area, long x, long y) {
  return x >= area.x && y >= area.y && x < static_cast<long>(area.x) + area.width &&
         y < static_cast<long>(area.y) + area.height;
}

}  // namespace

std::string serialize_window_state(const WindowStateCache& cache) {
  Json root = Json::object();
  for (const auto& [label, r] : cache) {
    root[label] = Json{{"width", r.width},
                       {"height", r.height},
                       {"x", r.x},
                       {"y", r.y},
                       {"prev_x", r.prev_x},
                       {"prev_y", r.prev_y},
                       {"maximized", r.maximized},
                       {"visible", r.visible},
                       {"decorated", r.decorated},
                       {"fullscreen", r.fullscreen}};
  }
  return root.dump(2);
}

std::optional<WindowStateCache> parse_window_state(std::string_view text) {
  // With exceptions off, bad syntax yields a discarded value, which is no object, so the next
  // check covers it as well.
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  WindowStateCache cache;
  for (const auto& [label, json] : root.items()) {
    WindowStateRecord r;
    // One missing, mistyped or out-of-range field rejects the whole text, not just its record.
    // Extra keys are ignored.
    if (!json.is_object() || !read_integer(json, "width", r.width) || !read_integer(json, "height", r.height) ||
        !read_integer(json, "x", r.x) || !read_integer(json, "y", r.y) || !read_integer(json, "prev_x", r.prev_x) ||
        !read_integer(json, "prev_y", r.prev_y) || !read_bool(json, "maximized", r.maximized) ||
        !read_bool(json, "visible", r.visible) || !read_bool(json, "decorated", r.decorated) ||
        !read_bool(json, "fullscreen", r.fullscreen))
      return std::nullopt;
    cache[label] = r;
  }
  return cache;
}

bool any_corner_on_monitor(const WindowStateRecord& r, const std::vector<Rect>& monitors) {
  const long left = r.x, top = r.y;
  const long right = left + static_cast<long>(r.width), bottom = top + static_cast<long>(r.height);
  for (const auto& monitor : monitors) {
    if (contains(monitor, left, top) || contains(monitor, right, top) || contains(monitor, left, bottom) ||
        contains(monitor, right, bottom))
      return true;
  }
  return false;
}

WindowStateMemory::WindowStateMemory(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

void WindowStateMemory::load() {
  // The file is read and parsed into a local, so the lock is needed only for the final exchange.
  WindowStateCache loaded;
  if (file_) {
    std::ifstream in(*file_, std::ios::binary);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      loaded = parse_window_state(text.str()).value_or(WindowStateCache{});
    }
  }
  std::lock_guard guard(lock_);
  cache_ = std::move(loaded);
}

void WindowStateMemory::attach(const std::shared_ptr<NativeWindow>& window, const std::vector<Rect>& monitors) {
  const std::string label = window->label();
  std::optional<WindowStateRecord> remembered;
  {
    std::lock_guard guard(lock_);
    auto found = cache_.find(label);
    // A record with nothing but default values has size 0 by 0 and nothing to restore, so it is
    // treated as missing.
    if (found != cache_.end() && found->second != WindowStateRecord{}) remembered = found->second;
    windows_.push_back(window);
  }

  if (remembered) {
    const auto& r = *remembered;
    window->set_decorated(r.decorated);
    // If no corner would be visible, for instance after a monitor was unplugged, the window keeps
    // its present position, but size and state are still restored.
    if (any_corner_on_monitor(r, monitors)) {
      // follow() also records moves of a maximised window. If maximising moves it from 200,150 to
      // 0,0, x and y become 0,0 and the normal position survives only in prev_x and prev_y.
      if (r.maximized)
        window->move_to(r.prev_x, r.prev_y);
      else
        window->move_to(r.x, r.y);
    }
    window->resize_to(r.width, r.height);
    if (r.maximized) window->maximize();
    window->set_fullscreen(r.fullscreen);
  } else {
    const auto now = window->geometry();
    WindowStateRecord fresh;
    fresh.width = now.width;
    fresh.height = now.height;
    fresh.x = now.x;
    fresh.y = now.y;
    fresh.maximized = now.maximized;
    fresh.decorated = now.decorated;
    fresh.fullscreen = now.fullscreen;
    std::lock_guard guard(lock_);
    cache_[label] = fresh;
  }

  // Added last, so events delivered during the restore do not alter the record. The handler holds
  // a plain pointer to this object, which must outlive it.
  window->add_event_handler([this, label](WindowEvent& event) { follow(label, event); });
}

void WindowStateMemory::follow(const std::string& label, const WindowEvent& event) {
  const auto& now = event.geometry;
  // Handled before the guard below because refresh() takes the same non-recursive mutex.
  if (event.kind == WindowEventKind::close_requested) {
    refresh(label, now);
    return;
  }
  std::lock_guard guard(lock_);
  auto& r = cache_[label];
  // Only a real change shifts the position; a repeated event would otherwise copy x and y over the
  // previous position and lose it.
  if (event.kind == WindowEventKind::moved && !now.minimized && (now.x != r.x || now.y != r.y)) {
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = now.x;
    r.y = now.y;
  }
  // Minimised, maximised and zero sizes are skipped, so the record keeps the last normal size.
  if (event.kind == WindowEventKind::resized && !now.minimized && !now.maximized && now.width && now.height) {
    r.width = now.width;
    r.height = now.height;
  }
}

void WindowStateMemory::refresh(const std::string& label, const WindowGeometry& now) {
  std::lock_guard guard(lock_);
  auto& r = cache_[label];
  r.maximized = now.maximized;
  r.fullscreen = now.fullscreen;
  r.decorated = now.decorated;
  // The flags above are always taken, but size and position only from a normal window, so closing
  // a maximised one keeps the rectangle to return to.
  if (!now.maximized && !now.minimized) {
    if (now.width && now.height) {
      r.width = now.width;
      r.height = now.height;
    }
    if (now.x != r.x || now.y != r.y) {
      r.prev_x = r.x;
      r.prev_y = r.y;
      r.x = now.x;
      r.y = now.y;
    }
  }
}

void WindowStateMemory::save() {
  std::vector<std::shared_ptr<NativeWindow>> open;
  {
    std::lock_guard guard(lock_);
    for (auto& weak : windows_)
      if (auto window = weak.lock()) open.push_back(std::move(window));
  }
  // Runs on the strong pointers collected above, after the lock is released, since refresh() locks
  // again for each window.
  for (auto& window : open) refresh(window->label(), window->geometry());
  if (!file_) return;

  (void)write_file_atomically(*file_, serialize_window_state(snapshot()));  // a failure is ignored
}

WindowStateCache WindowStateMemory::snapshot() const {
  std::lock_guard guard(lock_);
  return cache_;
}

}  // namespace obrin::shell
