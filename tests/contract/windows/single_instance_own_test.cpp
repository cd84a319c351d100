// What only the Windows single instance does: the hand-over message's layout, and messages the
// first copy's window must ignore. The hand-over between processes is
// tests/contract/single_instance_test.cpp.
#include <gtest/gtest.h>

#include <mutex>

#include "contract/handover_inbox.h"
#include "platform/single_instance.h"
#include "platform/windows/handover_message.h"
#include "platform/windows/wide_text.h"
#include "windows/child.h"

namespace obrin::windows {
namespace {

TEST(HandoverMessage, LayoutBothWays) {
  const Handover handover{"C:\\Users\\u", {"C:\\OBRIN\\obrin.exe", "--server=https://a/", "", "Привет"}, {}};
  const std::string data = encode_handover(handover);
  const std::string zero(1, '\0');
  EXPECT_EQ(data,
            "C:\\Users\\u" + zero + "C:\\OBRIN\\obrin.exe" + zero + "--server=https://a/" + zero + zero + "Привет");
  auto back = decode_handover({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->working_directory, handover.working_directory);
  EXPECT_EQ(back->arguments, handover.arguments);
}

// What the lock's creation tells: a first copy running elevated (as administrator) holds a lock
// that a normal later copy may not open, and that copy hands over instead of failing with
// "access denied". (Wine does not refuse the lock as Windows does: the rule is held here.)
TEST(SingleInstanceLock, ALockThatMayNotBeOpenedMeansAFirstCopyRuns) {
  HANDLE some = reinterpret_cast<HANDLE>(0x74);
  const struct {
    const char* name;
    HANDLE mutex;
    DWORD error;
    LockOutcome outcome;
  } cases[] = {
      {"made here", some, ERROR_SUCCESS, LockOutcome::claimed},
      {"held by a copy of the same rights", some, ERROR_ALREADY_EXISTS, LockOutcome::running},
      {"held by an elevated copy", nullptr, ERROR_ACCESS_DENIED, LockOutcome::running},
      {"another failure", nullptr, ERROR_INVALID_NAME, LockOutcome::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(lock_outcome(c.mutex, c.error), c.outcome) << c.name;
}

TEST(HandoverMessage, RefusesWhatNoLaterCopySends) {
  const std::string cases[] = {
      "",                                    // short: nothing at all
      "C:\\only-a-folder",                   // no program path
      std::string("C:\\dir\0prog\xff", 13),  // not UTF-8
  };
  for (const auto& data : cases)
    EXPECT_FALSE(decode_handover({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()})) << data;
}

TEST(SingleInstance, MessagesOtherThanAHandoverChangeNothing) {
  const std::string identifier = test::unique_name("obrin-test");
  contract::Inbox received;
  auto first = claim_single_instance(identifier, {}, received.receiver());
  ASSERT_TRUE(first && first->claim);
  HWND window = FindWindowW(widen(identifier + "-sic").c_str(), widen(identifier + "-siw").c_str());
  ASSERT_NE(window, nullptr);

  struct Case {
    ULONG_PTR tag;
    std::string data;
    bool null_data;
  };
  const Case cases[] = {
      {1544, std::string("C:\\\0prog", 8), false},          // another tag
      {HANDOVER_TAG, "", true},                             // no data
      {HANDOVER_TAG, "C:\\", false},                        // short: no program path
      {HANDOVER_TAG, std::string("C:\\\0\xc3", 5), false},  // cut UTF-8
  };
  for (const auto& c : cases) {
    COPYDATASTRUCT copy{c.tag, static_cast<DWORD>(c.data.size()),
                        c.null_data ? nullptr : const_cast<char*>(c.data.data())};
    DWORD_PTR answer = 1;
    SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(FALSE)) << c.tag << " " << c.data.size();
  }
  // A good message afterwards still arrives, and it is the only one.
  const std::string good("C:\\\0prog", 8);
  COPYDATASTRUCT copy{HANDOVER_TAG, static_cast<DWORD>(good.size()), const_cast<char*>(good.data())};
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer);
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  EXPECT_EQ(received.count(), 1u);
}

}  // namespace
}  // namespace obrin::windows
