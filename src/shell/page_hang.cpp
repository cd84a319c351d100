/*
 * Counts the reports of an unresponsive page in a shared HangWatch and turns the third close one
 * into a single question. A yes sends the window to the connection page and resets the same watch,
 * so a later hang can ask again.
 */
#include "shell/page_hang.h"

#include "platform/dialogs.h"
#include "shell/main_window.h"

namespace obrin::shell {

HangStep next_hang_step(HangWatch& watch, TroubleClock::time_point now) {
  // The gap runs from the latest report, not the first: reports at 0, 15 and 30 s make one hang
  // and the third asks, while one at 51 s starts again at 1.
  if (watch.reports > 0 && now - watch.last > HANG_REPORT_GAP) watch = {};
  ++watch.reports;
  watch.last = now;
  if (watch.asked || watch.reports < HANG_REPORTS_BEFORE_ASKING) return HangStep::wait;
  watch.asked = true;
  return HangStep::ask;
}

void hang_ended(HangWatch& watch) { watch = {}; }

void page_not_answering(const AppHandle& app, const std::shared_ptr<MessageDialogs>& dialogs,
                        const std::shared_ptr<HangWatch>& watch, TroubleClock::time_point now) {
  if (next_hang_step(*watch, now) != HangStep::ask) return;
  dialogs->ask(HANG_QUESTION_TITLE, HANG_QUESTION_TEXT, HANG_RELOAD_BUTTON, HANG_WAIT_BUTTON,
               [app, watch](bool reload) {
                 if (!reload) return;
                 app.post_to_event_loop([app, watch] {
                   hang_ended(*watch);  // the page that hung goes
                   auto window = app.window(MAIN_WINDOW_LABEL);
                   if (!window) return;
                   if (auto splash = app.try_state<SplashUrl>()) window->navigate(splash->url);
                 });
               });
}

}  // namespace obrin::shell
