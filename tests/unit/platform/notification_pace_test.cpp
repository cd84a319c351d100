// The pace of the page's notifications on the desktop and the fold of the rest.
#include "platform/notification_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obrin {
namespace {

using std::chrono::milliseconds;

// Times are offsets from the clock's zero point and are handed to the pace as arguments, so five
// seconds pass without waiting.
const PaceClock::time_point T0{};
PaceClock::time_point at(int ms) { return T0 + milliseconds(ms); }

// One step of a timeline: a notification at a time, or the backend's fold timer at a time.
struct Step {
  int ms;
  // Decides which of the fields below count: a notify step reads tag and answer, a fold step reads
  // folded, and a closed step reads none of them. Its time is there only to make the timeline
  // readable.
  enum { notify, fold, closed } kind;
  std::string tag;                       // notify: the page's tag
  PaceAnswer answer = PaceAnswer::show;  // notify: what it gets
  // None means that no fold is due at that time, which is not the same as a count of zero.
  std::optional<unsigned> folded;        // fold: the count shown, or none
};

Step shows(int ms, std::string tag = "") { return {ms, Step::notify, std::move(tag), PaceAnswer::show, {}}; }
Step held(int ms, std::string tag = "") { return {ms, Step::notify, std::move(tag), PaceAnswer::hold, {}}; }
Step fold(int ms, std::optional<unsigned> count) { return {ms, Step::fold, "", PaceAnswer::show, count}; }
Step closed(int ms) { return {ms, Step::closed, "", PaceAnswer::show, {}}; }

struct Timeline {
  const char* name;
  std::vector<Step> steps;
};

// The rows rest on three places in a sliding window of 5000 ms. With shows at 0, 1000 and 2000,
// one at 3000 is held; at 5000 the first has left and a place is free, but at 5500 those of 1000,
// 2000 and 5000 fill it again.
TEST(NotificationPace, TimelinesOfShownHeldAndFolded) {
  // In the burst that goes on, the fold at 5000 counts 2 and stays open. One more is held at 5003,
  // so the fold at 10000 says 3. Shows at 10003 fill the next window, which ends at 15003: nothing
  // is due at 15002, and then 3 and the 2 held since make 5. In the row with repeated tags, "chat
  // 7" counts once, "chat 8" once and the two without a tag once each, which gives 4.
  const Timeline timelines[] = {
      {"a few in a row all show", {shows(0), shows(10), shows(20), fold(6000, std::nullopt)}},
      {"a burst: the first three show, the rest fold when the window ends",
       {shows(0), shows(1), shows(2), held(3), held(4), held(5), fold(4999, std::nullopt), fold(5000, 3u),
        fold(5001, std::nullopt)}},
      {"the window slides: a place frees as the oldest leaves it",
       {shows(0), shows(1000), shows(2000), held(3000), shows(5000), held(5500), shows(6000), shows(7000), held(7500)}},
      {"the fold is due when the window that filled ends, not later for those held meanwhile",
       {shows(0), shows(1000), shows(2000), held(3000), held(4900), fold(5000, 2u)}},
      {"a burst that goes on replaces its fold with the whole count",
       {shows(0), shows(0), shows(0), held(1), held(2), fold(5000, 2u), shows(5000), shows(5001), shows(5002),
        held(5003), fold(10000, 3u), shows(10003), shows(10003), shows(10003), held(10004), held(10005),
        fold(15002, std::nullopt), fold(15003, 5u)}},
      {"a fold closed on the desktop: the next one counts anew",
       {shows(0), shows(0), shows(0), held(1), held(2), fold(5000, 2u), closed(6000), shows(6000), shows(6000),
        shows(6000), held(6001), fold(11000, 1u)}},
      {"closed while more wait: those waiting are folded, the closed ones are not counted again",
       {shows(0), shows(0), shows(0), held(1), fold(5000, 1u), shows(5000), shows(5000), shows(5000), held(5001),
        closed(6000), fold(10000, 1u)}},
      {"a tag held again is the same notification replaced: folded once",
       {shows(0), shows(0), shows(0), held(1, "chat 7"), held(2, "chat 7"), held(3, "chat 8"), held(4), held(5),
        fold(5000, 4u)}},
      {"a tag folded already and held again while the fold is open is not counted again",
       {shows(0), shows(0), shows(0), held(1, "chat 7"), fold(5000, 1u), shows(5000), shows(5000), shows(5000),
        held(5001, "chat 7"), fold(8000, std::nullopt), held(9000, "chat 8"), fold(10000, 2u)}},
      {"a tag of a shown one is paced as any other", {shows(0, "a"), shows(0, "a"), shows(0, "a"), held(0, "a")}},
  };
  for (const auto& timeline : timelines) {
    // Each timeline starts with an empty pace, which then carries shown, held and folded ones from
    // step to step. Steps therefore stand in order of time, and one wrong answer can upset those
    // after it.
    NotificationPace pace;
    for (std::size_t i = 0; i < timeline.steps.size(); ++i) {
      const Step& step = timeline.steps[i];
      const std::string where = std::string(timeline.name) + ", step " + std::to_string(i + 1);
      switch (step.kind) {
        case Step::notify:
          EXPECT_EQ(pace_notification(pace, step.tag, at(step.ms)), step.answer) << where;
          break;
        case Step::fold:
          EXPECT_EQ(take_fold(pace, at(step.ms)), step.folded) << where;
          break;
        case Step::closed:
          // Forgets the count already folded but not those still waiting: in the row closed at
          // 6000 the next fold says 1, not 2.
          fold_closed(pace);
          break;
      }
    }
  }
}

TEST(NotificationPace, TheFoldTimerIsAskedForOnlyWhileSomethingIsHeld) {
  NotificationPace pace;
  // Shown at 0, 100 and 200, these fill the three places with nothing held, so no timer is wanted
  // yet.
  for (int i = 0; i < 3; ++i) pace_notification(pace, "", at(100 * i));
  EXPECT_EQ(next_fold(pace), std::nullopt);
  pace_notification(pace, "", at(300));
  // The window is counted from the oldest shown one, at 0, and not from the held one at 300.
  EXPECT_EQ(next_fold(pace), at(5000));
  pace_notification(pace, "", at(400));
  EXPECT_EQ(next_fold(pace), at(5000)) << "those held later do not put it off";
  // Taking the fold empties the waiting ones, which is why no timer is asked for afterwards.
  ASSERT_EQ(take_fold(pace, at(5000)), 2u);
  EXPECT_EQ(next_fold(pace), std::nullopt);
}

// A burst of thirty at once, as a flood of messages comes: three reach the desktop and one fold
// tells the other twenty-seven.
TEST(NotificationPace, ABurstOfThirtyIsThreeAndOneFold) {
  NotificationPace pace;
  unsigned shown = 0;
  // The comparison adds 1 for each one shown. All thirty come within 29 ms, so no place frees in
  // between.
  for (int i = 0; i < 30; ++i) shown += pace_notification(pace, "", at(i)) == PaceAnswer::show;
  EXPECT_EQ(shown, 3u);
  ASSERT_TRUE(next_fold(pace));
  // The fold is taken at the very time the timer was asked for, which must already be late enough.
  const auto count = take_fold(pace, *next_fold(pace));
  ASSERT_EQ(count, 27u);
  EXPECT_EQ(fold_text(*count), "Ещё 27 уведомлений");
}

// The last digit chooses the form, except that 11 to 14 at the end take the form of 5: so 21 goes
// with 1 and 22 with 2, but 111 goes with 5.
TEST(NotificationPace, FoldTextTakesTheRussianPluralForms) {
  const std::pair<unsigned, const char*> cases[] = {
      {1, "Ещё 1 уведомление"},     {2, "Ещё 2 уведомления"},       {4, "Ещё 4 уведомления"},
      {5, "Ещё 5 уведомлений"},     {11, "Ещё 11 уведомлений"},     {12, "Ещё 12 уведомлений"},
      {14, "Ещё 14 уведомлений"},   {21, "Ещё 21 уведомление"},     {22, "Ещё 22 уведомления"},
      {111, "Ещё 111 уведомлений"}, {1001, "Ещё 1001 уведомление"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(fold_text(count), text) << count;
}

}  // namespace
}  // namespace obrin
