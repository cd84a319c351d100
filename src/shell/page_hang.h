// A page that stops answering is told again every few seconds for as long as it does not answer.
// Reloading it at the first word would throw away what the user was typing into a page that may
// only be busy for a moment, and asking at every word would pile up boxes: after a hang that
// lasted a while the user is asked, once, whether to reload it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "common/app.h"
#include "platform/dialogs.h"
#include "shell/page_recovery.h"

namespace obrin::shell {

// The report that asks: the first comes after some seconds of silence already, so the third is
// a hang the user has felt.
inline constexpr std::size_t HANG_REPORTS_BEFORE_ASKING = 3;
// Reports further apart than this belong to separate hangs: the page answered in between.
inline constexpr std::chrono::seconds HANG_REPORT_GAP{20};

inline constexpr const char* HANG_QUESTION_TITLE = "OBRIN";
inline constexpr const char* HANG_QUESTION_TEXT =
    "Страница чата не отвечает. Перезагрузить её? Текст, который вы не успели отправить, может пропасть.";
inline constexpr const char* HANG_RELOAD_BUTTON = "Перезагрузить";
inline constexpr const char* HANG_WAIT_BUTTON = "Подождать";

// One hang of the page, as far as its reports tell.
struct HangWatch {
  std::size_t reports = 0;
  TroubleClock::time_point last{};
  bool asked = false;  // the user was asked during this hang (or the box is open)
};

enum class HangStep { wait, ask };

// Counts a report of the page not answering that came at now: ask once the hang has lasted
// HANG_REPORTS_BEFORE_ASKING reports, and never twice in one hang.
HangStep next_hang_step(HangWatch& watch, TroubleClock::time_point now);

// A new document in the window: whatever hung is gone.
void hang_ended(HangWatch& watch);

// The window's hook for each report: asks through the program's message boxes when the rule
// says so; "Перезагрузить" takes the window back to the connection page as the tray's reload does.
void page_not_answering(const AppHandle& app, const std::shared_ptr<MessageDialogs>& dialogs,
                        const std::shared_ptr<HangWatch>& watch, TroubleClock::time_point now);

}  // namespace obrin::shell
