#include "platform/notification_pace.h"

#include <algorithm>
#include <functional>

namespace obrin {

PaceAnswer pace_notification(NotificationPace& pace, const std::string& tag, PaceClock::time_point now) {
  while (!pace.passed.empty() && now - pace.passed.front() >= NOTIFICATION_WINDOW) pace.passed.pop_front();
  if (pace.passed.size() < NOTIFICATIONS_PER_WINDOW) {
    pace.passed.push_back(now);
    return PaceAnswer::show;
  }
  if (!tag.empty()) {
    const std::size_t key = std::hash<std::string>{}(tag);
    if (std::find(pace.held_tags.begin(), pace.held_tags.end(), key) != pace.held_tags.end()) return PaceAnswer::hold;
    pace.held_tags.push_back(key);
    if (pace.held_tags.size() > MAX_HELD_TAGS) pace.held_tags.pop_front();
  }
  ++pace.held;
  // Folded when the window that is full now ends, whatever comes meanwhile.
  if (!pace.fold_at) pace.fold_at = pace.passed.front() + NOTIFICATION_WINDOW;
  return PaceAnswer::hold;
}

std::optional<PaceClock::time_point> next_fold(const NotificationPace& pace) {
  if (!pace.held) return std::nullopt;
  return pace.fold_at;
}

std::optional<unsigned> take_fold(NotificationPace& pace, PaceClock::time_point now) {
  if (!pace.held || !pace.fold_at || now < *pace.fold_at) return std::nullopt;
  pace.folded += pace.held;
  pace.held = 0;
  pace.fold_at.reset();
  return pace.folded;
}

void fold_closed(NotificationPace& pace) {
  pace.folded = 0;
  pace.held_tags.clear();
}

std::string fold_text(unsigned count) {
  const unsigned last = count % 10, last_two = count % 100;
  const char* words = "уведомлений";
  if (last == 1 && last_two != 11)
    words = "уведомление";
  else if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14))
    words = "уведомления";
  return "Ещё " + std::to_string(count) + " " + words;
}

}  // namespace obrin
