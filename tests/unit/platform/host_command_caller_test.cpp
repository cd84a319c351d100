// Who may call a host command: only the page a window was made with, by the address of the
// document that sent the call.
#include <gtest/gtest.h>

#include "platform/shell.h"

namespace obrin {
namespace {

TEST(HostCommandCaller, OnlyTheWindowsOwnPage) {
  struct Case {
    const char* start_asset;
    const char* sender;
    bool allowed;
  };
  const Case cases[] = {
      {"update.html", "obrin://localhost/update.html", true},
      {"update.html", "obrin://localhost/update.html?x=1#y", true},
      {"update.html", "obrin://localhost/index.html", false},  // our page, but not this window's
      {"index.html", "obrin://localhost/update.html", false},  // the prompt's page elsewhere
      {"update.html", "obrin://localhost/update.htmlx", false},
      {"update.html", "obrin://evil/update.html", false},
      {"update.html", "https://chat.example/update.html", false},  // a remote page of that name
      {"update.html", "about:blank", false},
      {"update.html", "", false},
      {"", "obrin://localhost/", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host_command_caller_allowed(c.start_asset, c.sender), c.allowed) << c.start_asset << " " << c.sender;
}

}  // namespace
}  // namespace obrin
