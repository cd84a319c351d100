// The autostart entry, on both systems: off until enabled, on after enable and off after
// disable from any start, an entry switched off outside the program counts as off, and the
// entry written starts this program with "--autostart". What only one system does (the
// desktop file's text, the registry hives, refusals) is in <system>/autostart_own_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "contract/autostart_backend.h"

namespace obrin {
namespace {

using contract::EntryScope;

enum class Step { enable, disable };

std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST(AutostartContract, OnAndOffFromEveryStart) {
  const auto program = contract::program_in("OBRIN");
  struct Case {
    const char* name;
    std::function<void(contract::AutostartPlaces&)> arrange;
    bool enabled_before;
    std::vector<Step> steps;  // after each: on when it enabled, off when it disabled
  };
  const Case cases[] = {
      {"nothing there", [](auto&) {}, false, {}},
      {"the user's entry", [&](auto& p) { p.put(EntryScope::user, program); }, true, {}},
      {"an entry for every user", [&](auto& p) { p.put(EntryScope::machine, program); }, true, {}},
      {"the user's entry, switched off",
       [&](auto& p) {
         p.put(EntryScope::user, program);
         p.switch_off(EntryScope::user);
       },
       false,
       {}},
      {"an entry for every user, switched off",
       [&](auto& p) {
         p.put(EntryScope::machine, program);
         p.switch_off(EntryScope::machine);
       },
       false,
       {}},
      {"enable from nothing", [](auto&) {}, false, {Step::enable}},
      {"enable twice", [](auto&) {}, false, {Step::enable, Step::enable}},
      {"enable over the user's entry switched off",
       [&](auto& p) {
         p.put(EntryScope::user, program);
         p.switch_off(EntryScope::user);
       },
       false,
       {Step::enable}},
      {"enable over an entry for another program",
       [](auto& p) { p.put(EntryScope::user, "/elsewhere/old"); },
       true,
       {Step::enable}},
      {"disable with nothing there", [](auto&) {}, false, {Step::disable}},
      {"disable the user's entry", [&](auto& p) { p.put(EntryScope::user, program); }, true, {Step::disable}},
      {"disable the user's entry switched off",
       [&](auto& p) {
         p.put(EntryScope::user, program);
         p.switch_off(EntryScope::user);
       },
       false,
       {Step::disable}},
      {"back and forth",
       [](auto&) {},
       false,
       {Step::disable, Step::enable, Step::enable, Step::disable, Step::disable, Step::enable}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto places = contract::make_autostart_places();
    c.arrange(*places);
    auto entry = places->entry(program);
    auto before = entry->is_enabled();
    ASSERT_TRUE(before.has_value()) << before.error().text;
    EXPECT_EQ(*before, c.enabled_before);
    int number = 0;
    for (const Step step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++number));
      const auto done = step == Step::enable ? entry->enable() : entry->disable();
      ASSERT_TRUE(done.has_value()) << done.error().text;
      const auto enabled = entry->is_enabled();
      ASSERT_TRUE(enabled.has_value()) << enabled.error().text;
      EXPECT_EQ(*enabled, step == Step::enable);
    }
    // An enabled entry starts this program (a disabled one may stay, switched off).
    if (!c.steps.empty() && c.steps.back() == Step::enable) {
      EXPECT_EQ(places->user_command(), (std::vector<std::string>{utf8(program), "--autostart"}));
    }
    // Another entry over the same places sees what this one did.
    const bool now = entry->is_enabled().value_or(false);
    EXPECT_EQ(places->entry(program)->is_enabled().value_or(!now), now);
  }
}

TEST(AutostartContract, TheEntryStartsTheProgramWhereverItLies) {
  for (const std::string folder : {"OBRIN", "My Programs", "Программы ОБРИН", "it's 100% (x86)"}) {
    SCOPED_TRACE(folder);
    auto places = contract::make_autostart_places();
    const auto program = contract::program_in(folder);
    ASSERT_TRUE(places->entry(program)->enable().has_value());
    EXPECT_EQ(places->user_command(), (std::vector<std::string>{utf8(program), "--autostart"}));
  }
}

}  // namespace
}  // namespace obrin
