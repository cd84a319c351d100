// How fast the page's notifications reach the desktop. A page (another person's flood of
// messages, or a hostile script) can make hundreds a second; only a few in a short time are shown,
// and the rest are folded into one notification "Ещё N уведомлений" that is shown when the time
// window ends and replaced, not repeated, while the burst goes on. Every notification still
// counts into the unread mark; this rule only decides what the desktop is shown.
// The same for every backend: the backend tells the time and carries out the answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace obrin {

using PaceClock = std::chrono::steady_clock;

// At most this many of the page's notifications reach the desktop in any NOTIFICATION_WINDOW.
inline constexpr unsigned NOTIFICATIONS_PER_WINDOW = 3;
inline constexpr std::chrono::milliseconds NOTIFICATION_WINDOW{5000};
// Tags of held notifications remembered, as in the unread count: a page that gives every
// notification a new tag keeps the memory as small.
inline constexpr std::size_t MAX_HELD_TAGS = 1024;

struct NotificationPace {
  std::deque<PaceClock::time_point> passed;      // when the latest ones reached the desktop, oldest first
  unsigned held = 0;                             // held back and not folded yet
  unsigned folded = 0;                           // what the fold open on the desktop counts; 0: none open
  std::optional<PaceClock::time_point> fold_at;  // when the held ones are folded
  std::deque<std::size_t> held_tags;             // tags held back since the fold was last closed
};

enum class PaceAnswer { show, hold };

// A notification of the page, tag "" for one without: shown now, or held back for the fold. A
// held one whose tag was held already since the fold was last closed is the same notification
// replaced by the page: the fold does not count it twice.
PaceAnswer pace_notification(NotificationPace& pace, const std::string& tag, PaceClock::time_point now);

// When the backend should call take_fold next; none while nothing is held.
std::optional<PaceClock::time_point> next_fold(const NotificationPace& pace);

// At or after next_fold: the count the fold shows now (every one held back while the fold has
// been open on the desktop), shown in place of the fold open there. None before its time or with
// nothing held.
std::optional<unsigned> take_fold(NotificationPace& pace, PaceClock::time_point now);

// The fold left the desktop (dismissed, clicked, expired): the next fold is a new one, counting anew.
void fold_closed(NotificationPace& pace);

// "Ещё 1 уведомление", "Ещё 3 уведомления", "Ещё 5 уведомлений" (Russian plural forms).
std::string fold_text(unsigned count);

}  // namespace obrin
