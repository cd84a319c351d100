// The fatal error box: whatever way a window failed, the user reads it in Russian by its reason,
// while the English words that standard error keeps never reach the box.
#include "platform/windows/fatal_box.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace obrin::windows {
namespace {

bool starts_in_cyrillic(const std::string& text) {
  const auto first = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  return first == 0xD0 || first == 0xD1;
}

TEST(FatalBox, AWindowFailureIsToldInRussianByItsReason) {
  const struct {
    FatalReason when;
    const char* start;
  } moments[] = {
      {FatalReason::setup, "Не удалось запустить OBRIN: "},
      {FatalReason::running, "Ошибка при работе OBRIN: "},
  };
  const std::string system_words = "Неверный параметр.";
  std::set<std::string> sentences;
  // quitting is the last reason.
  for (int number = 0; number <= static_cast<int>(WindowFailureReason::quitting); ++number) {
    const auto reason = static_cast<WindowFailureReason>(number);
    SCOPED_TRACE(window_failure_text({reason, {}}));
    for (const auto& moment : moments) {
      const FatalError error = window_fatal_error(moment.when, {reason, system_words});
      const std::string box = fatal_text_for_user(error);
      ASSERT_TRUE(box.starts_with(moment.start)) << box;
      const std::string told = box.substr(std::string(moment.start).size());
      EXPECT_TRUE(starts_in_cyrillic(told)) << box;
      EXPECT_EQ(box.find(window_failure_text({reason, {}})), std::string::npos) << "English in the box: " << box;
      EXPECT_TRUE(told.ends_with(" (" + system_words + ")")) << "the system's own words are kept: " << box;
      sentences.insert(told);
    }
    // Standard error keeps the English words.
    EXPECT_EQ(fatal_error_text(window_fatal_error(FatalReason::other, {reason, {}})),
              window_failure_text({reason, {}}));
  }
  // Two reasons told alike would leave the user unable to say what went wrong.
  EXPECT_EQ(sentences.size(), static_cast<std::size_t>(WindowFailureReason::quitting) + 1);
}

// The shell's start: every reason in Russian, the system's words or the installed version kept,
// the English of standard error never in the box.
TEST(FatalBox, AStartFailureIsToldInRussianByItsReason) {
  std::set<std::string> sentences;
  for (int number = 0; number <= static_cast<int>(StartFailureReason::quitting); ++number) {
    const auto reason = static_cast<StartFailureReason>(number);
    SCOPED_TRACE(start_failure_text({reason, {}}));
    const std::string cause = reason == StartFailureReason::runtime_too_old ? "100.0.1185.36" : "Отказано в доступе.";
    const std::string told = start_failure_for_user({reason, cause});
    EXPECT_TRUE(starts_in_cyrillic(told)) << told;
    EXPECT_EQ(told.find(start_failure_text({reason, {}})), std::string::npos) << "English in the box: " << told;
    const bool has_cause = reason != StartFailureReason::runtime_missing &&
                           reason != StartFailureReason::web_view_late && reason != StartFailureReason::quitting;
    if (has_cause) {
      EXPECT_NE(told.find(cause), std::string::npos) << told;
    }
    sentences.insert(start_failure_for_user({reason, {}}));
  }
  EXPECT_EQ(sentences.size(), static_cast<std::size_t>(StartFailureReason::quitting) + 1);
  EXPECT_EQ(start_failure_for_user({StartFailureReason::runtime_too_old, "100.0.1185.36"}),
            old_runtime_text("100.0.1185.36"));
}

}  // namespace
}  // namespace obrin::windows
