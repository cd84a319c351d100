// A page that stops answering: when the user is asked (the rule over the reports' times), and
// what the question and its answers do to the main window.
#include "shell/page_hang.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "shell/main_window.h"
#include "support/fake_app.h"

namespace obrin::shell {
namespace {

using namespace std::chrono_literals;

// Starts an hour past the clock's zero, so a report at 0s differs from a default time_point.
TroubleClock::time_point at(std::chrono::milliseconds since_start) {
  return TroubleClock::time_point{} + 1h + since_start;
}

TEST(PageHang, AskedOnceAHangHasLastedAndNeverTwiceInOneHang) {
  constexpr auto W = HangStep::wait;
  constexpr auto A = HangStep::ask;
  struct Case {
    const char* what;
    std::vector<std::chrono::milliseconds> times;
    std::vector<HangStep> steps;
  };
  // Reports are counted, and the third in one hang asks. A gap of 20 seconds still joins them, as
  // in 0s, 20s, 40s; from 10s to 31s is 21 seconds, which starts a new count.
  const Case cases[] = {
      {"the first reports only wait", {0s, 5s}, {W, W}},
      {"asked at the third", {0s, 5s, 10s}, {W, W, A}},
      {"once for a long hang", {0s, 5s, 10s, 15s, 20s, 25s, 30s}, {W, W, A, W, W, W, W}},
      {"reports just within the gap are one hang", {0s, 20s, 40s}, {W, W, A}},
      {"a longer silence starts a new hang", {0s, 5s, 10s, 31s, 36s, 41s}, {W, W, A, W, W, A}},
      {"a short hang that ended is forgotten", {0s, 5s, 26s, 31s}, {W, W, W, W}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HangWatch watch;
    std::vector<HangStep> steps;
    for (auto time : c.times) steps.push_back(next_hang_step(watch, at(time)));
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(PageHang, ANewDocumentEndsTheHang) {
  HangWatch watch;
  for (auto time : {0s, 5s, 10s}) next_hang_step(watch, at(time));
  // Without this call the report at 11s, one second after the last, would belong to the hang
  // already asked about, and all three steps would be wait. Asking at 13s also shows that the
  // number of reports decides, not a length of ten seconds.
  hang_ended(watch);
  std::vector<HangStep> steps;
  for (auto time : {11s, 12s, 13s}) steps.push_back(next_hang_step(watch, at(time)));
  EXPECT_EQ(steps, (std::vector<HangStep>{HangStep::wait, HangStep::wait, HangStep::ask}))
      << "a new hang is asked about";
}

// The program's message boxes: each question kept, for the test to answer.
class AskedDialogs final : public MessageDialogs {
 public:
  // Dismisses at once, so code waiting for the box to close goes on.
  void show_info(const std::string&, const std::string&, std::function<void()> dismissed) override { dismissed(); }
  void ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no,
           std::function<void(bool yes)> answered) override {
    asked.push_back(title + ": " + text + " [" + yes + "|" + no + "]");
    // Kept at the same index as its question; nothing is answered until the test calls it.
    answers.push_back(std::move(answered));
  }
  std::vector<std::string> asked;
  std::vector<std::function<void(bool)>> answers;
};

TEST(PageHang, TheQuestionIsRussianAndOnlyPerezagruzitReloadsThroughTheConnectionPage) {
  auto backend = std::make_shared<test_support::FakeBackend>();
  backend->main_window->fixed_visibility = false;
  AppHandle app{backend, AppIdentity{}};
  app.manage(std::make_shared<SplashUrl>(SplashUrl{"obrin://localhost/index.html"}));
  auto dialogs = std::make_shared<AskedDialogs>();
  auto watch = std::make_shared<HangWatch>();

  // The fourth report shows that an open question is not repeated.
  for (auto time : {0s, 5s, 10s, 15s}) page_not_answering(app, dialogs, watch, at(time));
  ASSERT_EQ(dialogs->asked,
            (std::vector<std::string>{"OBRIN: Страница чата не отвечает. Перезагрузить её? Текст, который вы не успели "
                                      "отправить, может пропасть. [Перезагрузить|Подождать]"}));
  EXPECT_TRUE(backend->main_window->calls().empty()) << "nothing before the user's answer";
  // Yes must also end the hang. The next report, at 16s, is only a second after the last, so
  // without a reset it would not lead to the second question at 18s.
  dialogs->answers.front()(true);
  EXPECT_EQ(backend->main_window->calls(), (std::vector<std::string>{"navigate obrin://localhost/index.html"}));

  // The reloaded page hangs too: a new hang, asked about again; waiting changes nothing.
  for (auto time : {16s, 17s, 18s}) page_not_answering(app, dialogs, watch, at(time));
  ASSERT_EQ(dialogs->asked.size(), 2u);
  dialogs->answers.back()(false);
  // No leaves the hang as already asked about, so these reports, each within the gap, bring no
  // third question and no navigation.
  for (auto time : {19s, 20s, 21s}) page_not_answering(app, dialogs, watch, at(time));
  EXPECT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(backend->main_window->calls().size(), 1u);
}

}  // namespace
}  // namespace obrin::shell
