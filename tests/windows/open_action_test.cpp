// The "open" action's failures as texts.
#include "platform/windows/open_action.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "platform/windows/wide_text.h"
#include "support/isolated_home.h"

namespace obrin::windows {
namespace {

// Checks the words a failed ShellExecuteW start is reported with. Codes fall into three groups:
// texts of the program's own, the system's message for the code, and a fallback that carries the
// number. The second test takes a real failure through shell_open and expects the same system
// message.
TEST(ShellExecuteErrors, EveryCodeHasItsText) {
  struct Case {
    long long code;
    std::string text;
  };
  const Case cases[] = {
      {0, "the system is out of memory or resources"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {33, "ShellExecuteW failed with code 33"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_execute_error_text(c.code), c.text) << c.code;
  // 2, 3, 5, 8 and 11: the system's own message for the code.
  for (const long long code : {2, 3, 5, 8, 11}) {
    EXPECT_EQ(shell_execute_error_text(code), system_message(static_cast<unsigned long>(code))) << code;
    // Codes without a case, such as 1 and 4, get a text that begins with this word; these five
    // must not land there.
    EXPECT_FALSE(shell_execute_error_text(code).starts_with("ShellExecuteW")) << code;
  }
}

TEST(ShellExecuteErrors, AMissingInstallerFailsWithTheSystemsText) {
  const auto missing = obrin::test::isolated_home() / "no-such-installer.exe";
  auto started = shell_open(missing, "/P /UPDATE");
  // Stops the test if the open succeeded, because the next line reads the error.
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), system_message(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace obrin::windows
