/*
 * Checks two rules for what leaves the program: which requests may open something outside, and
 * which form of an address the outside handler is given. The gate keeps state between requests, so
 * a case runs its steps in order through one gate, and what passed earlier decides what passes
 * later. A request passes on a user gesture or on an address the page announced during a recent
 * input, and either way it spends that input. The address rule keeps no state and is checked row
 * by row.
 */
#include "shell/external_open_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace obrin::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Times in the cases are offsets from this one instant, so a minute passes without waiting.
const SteadyTime START = std::chrono::steady_clock::now();

// One request in a run of them: when it comes, what started it, and whether it passes.
struct Step {
  milliseconds at;
  bool gesture;
  // A serial of 0 means that no input was counted.
  std::uint64_t input;  // the window's latest input serial
  bool passes;
  const char* address = "https://example.org/";
  // The top document announced this address at announced_at during input announced_input.
  const char* announced = nullptr;
  milliseconds announced_at{0};
  std::uint64_t announced_input = 0;
};

// Turns a step into a request whose latest input has the request's own time, so the age of the
// input never decides. Without an announced address the open intent stays unset.
PageRequest request_of(const Step& step) {
  PageRequest request(step.address);
  request.at = START + step.at;
  request.user_gesture = step.gesture;
  request.latest_input = {step.input, START + step.at, true, "https://chat.example.org"};
  if (step.announced) request.open_intent = OpenIntent{step.announced, step.announced_input, START + step.announced_at};
  return request;
}

// A serial passes only if it is newer than the last one that passed: after 5, a request with 4 is
// refused. A refused request spends nothing, so serial 1 without a gesture can still pass with
// one.
TEST(ExternalOpenGate, PassesOneRequestPerUserActionAndAFewPerMinute) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const milliseconds s{1000};
  // In the cap's row five pass from 0 to 4 s, so those at 5 and 59 s are refused. At 60 s the
  // first has left the minute and at 61 s the second. At 61.5 s those of 2, 3, 4, 60 and 61 s fill
  // it again. Gestures with serial 0 cannot be told apart, so only the cap stops the sixth.
  const Case cases[] = {
      {"no user action", {{0 * s, false, 0, false}, {1 * s, false, 3, false}}},
      {"a click", {{0 * s, true, 1, true}}},
      {"a loop of opens on one click", {{0 * s, true, 1, true}, {0 * s, true, 1, false}, {1 * s, true, 1, false}}},
      {"a later click opens again", {{0 * s, true, 1, true}, {2 * s, true, 2, true}}},
      {"an older action after a newer one", {{0 * s, true, 5, true}, {1 * s, true, 4, false}}},
      {"the cap of five a minute",
       {{0 * s, true, 1, true},
        {1 * s, true, 2, true},
        {2 * s, true, 3, true},
        {3 * s, true, 4, true},
        {4 * s, true, 5, true},
        {5 * s, true, 6, false},
        {59 * s, true, 7, false},
        // a minute after the first, one place is free again
        {60 * s, true, 8, true},
        {61 * s, true, 9, true},
        {milliseconds(61500), true, 10, false}}},
      {"a refused request leaves its action unspent", {{0 * s, false, 1, false}, {0 * s, true, 1, true}}},
      {"gestures nobody counted: the engine's word, up to the cap",
       {{0 * s, true, 0, true},
        {0 * s, true, 0, true},
        {0 * s, true, 0, true},
        {0 * s, true, 0, true},
        {0 * s, true, 0, true},
        {0 * s, true, 0, false},
        {0 * s, false, 0, false}}},
  };
  for (const auto& c : cases) {
    // A new gate for each case, so spent inputs and used places do not carry over.
    ExternalOpenGate gate;
    for (std::size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(gate.admit(request_of(c.steps[i])), c.steps[i].passes) << c.name << ", request " << i + 1;
  }
}

// No row here has a gesture, so only the announcement can let it pass. The address must match
// apart from its fragment, the input must have been counted, and the announcement must be neither
// later than the request nor too old: 3 s passes and 16 s does not.
TEST(ExternalOpenGate, AnAnnouncedAddressOpensOnceAfterTheEnginesGestureHasLapsed) {
  struct Case {
    const char* name;
    Step step;
  };
  const char* ideas = "https://obrin.app/ideas";
  // In the last row both texts are equal but neither parses, so equal text alone is not enough.
  const Case cases[] = {
      {"the announced address with a fragment added",
       {seconds(3), false, 7, true, "https://obrin.app/ideas#login=abc", ideas, seconds(0), 7}},
      {"the announced address as it was", {seconds(3), false, 7, true, ideas, ideas, seconds(0), 7}},
      {"another address", {seconds(3), false, 7, false, "https://example.org/ideas", ideas, seconds(0), 7}},
      {"another path", {seconds(3), false, 7, false, "https://obrin.app/reviews", ideas, seconds(0), 7}},
      {"after the announcement has lapsed", {seconds(16), false, 7, false, ideas, ideas, seconds(0), 7}},
      {"an announcement without any input", {seconds(1), false, 0, false, ideas, ideas, seconds(0), 0}},
      {"an announcement from the future", {seconds(1), false, 7, false, ideas, ideas, seconds(2), 7}},
      {"an address that does not parse", {seconds(1), false, 7, false, "::", "::", seconds(0), 7}},
  };
  for (const auto& c : cases) {
    ExternalOpenGate gate;
    EXPECT_EQ(gate.admit(request_of(c.step)), c.step.passes) << c.name;
  }

  // The announcement spends its click: a second open of the same address, or the frame that
  // raced it, gets nothing.
  ExternalOpenGate gate;
  const Step hand_off{seconds(3), false, 7, true, "https://obrin.app/ideas#login=abc", ideas, seconds(0), 7};
  EXPECT_TRUE(gate.admit(request_of(hand_off)));
  EXPECT_FALSE(gate.admit(request_of(hand_off)));
  // This request has a gesture and another address, but its serial 7 was spent by the hand-off
  // above, so it is refused.
  EXPECT_FALSE(gate.admit(request_of({seconds(3), true, 7, false})));
}

// Web addresses come out as the parser writes them, with host in lower case and a slash added.
// Mail addresses keep the fields to, cc, bcc, subject and body and lose the others along with the
// fragment; other schemes give nothing.
TEST(AddressForHandler, HandsOutWebAddressesAndOnlyTheMessageFieldsOfMailAddresses) {
  struct Case {
    const char* address;
    const char* handed;  // nullptr: nothing
  };
  // Field names are compared after decoding and without regard to case, so %61ttach is dropped as
  // attach, yet a field that stays keeps its spelling, as Subject does. Empty fields and one
  // without a name go, while a subject without a value stays.
  const Case cases[] = {
      {"https://example.org/page?q=1#x", "https://example.org/page?q=1#x"},
      {"HTTP://Example.org", "http://example.org/"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"mailto:a@example.org?subject=Hi&body=Text%20here", "mailto:a@example.org?subject=Hi&body=Text%20here"},
      {"mailto:a@example.org?cc=b@example.org&bcc=c@example.org&to=d@example.org",
       "mailto:a@example.org?cc=b@example.org&bcc=c@example.org&to=d@example.org"},
      {"mailto:a@example.org?attach=/etc/passwd", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@example.org?subject=Hi&body=x"},
      // however the field name is written, as a mail program would read it
      {"mailto:a@example.org?ATTACH=/etc/passwd&Subject=Hi", "mailto:a@example.org?Subject=Hi"},
      {"mailto:a@example.org?%61ttach=/etc/passwd", "mailto:a@example.org"},
      {"mailto:a@example.org?attachment=/etc/passwd&x-attach=1&in-reply-to=1", "mailto:a@example.org"},
      {"mailto:a@example.org?&&subject&=1", "mailto:a@example.org?subject"},
      {"mailto:a@example.org?subject=Hi#frag", "mailto:a@example.org?subject=Hi"},
      {"mailto:?to=a@example.org&attach=/home", "mailto:?to=a@example.org"},
      {"file:///etc/passwd", nullptr},
      {"data:text/html,hi", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.org/", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = url::parse_url(c.address);
    // Refused schemes must parse too, so that it is the rule and not the parser that turns them
    // down.
    ASSERT_TRUE(parsed) << c.address;
    auto handed = address_for_handler(*parsed);
    if (c.handed)
      EXPECT_EQ(handed.value_or("(none)"), c.handed) << c.address;
    else
      EXPECT_FALSE(handed) << c.address;
  }
}

}  // namespace
}  // namespace obrin::shell
