// The reasons the program shows for the install helper's exit statuses: each status of the
// table has a Russian text of its own; any other status is named by its number.
#include "platform/linux/install_helper_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace obrin::installer {
namespace {

bool has_cyrillic(const std::string& text) {
  // Cyrillic letters in UTF-8 start with the bytes D0 or D1.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) == 0xD0 || static_cast<unsigned char>(c) == 0xD1) return true;
  }
  return false;
}

TEST(InstallHelperFailureText, EveryStatusOfTheTableHasARussianTextOfItsOwn) {
  std::set<std::string> texts;
  for (const InstallHelperStatus status :
       {InstallHelperStatus::installed, InstallHelperStatus::usage, InstallHelperStatus::unreadable_package,
        InstallHelperStatus::bad_signature, InstallHelperStatus::not_obrin_package, InstallHelperStatus::other_version,
        InstallHelperStatus::package_manager_failed, InstallHelperStatus::work_folder_failed,
        InstallHelperStatus::authorization_dismissed, InstallHelperStatus::not_authorized}) {
    const int code = exit_status(status);
    const std::string text = install_helper_failure_text(code);
    SCOPED_TRACE(code);
    EXPECT_TRUE(has_cyrillic(text)) << text;
    EXPECT_EQ(text.find(std::to_string(code)), std::string::npos) << "the fallback text: " << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 10u) << "two statuses share a text";
  EXPECT_EQ(install_helper_failure_text(126), "пароль администратора не введён, установка отменена");
}

TEST(InstallHelperFailureText, AnyOtherStatusIsNamedByItsNumber) {
  for (const int code : {1, 2, 63, 71, 125, 128, 255, -1}) {
    const std::string text = install_helper_failure_text(code);
    EXPECT_TRUE(has_cyrillic(text)) << text;
    EXPECT_TRUE(text.ends_with(" " + std::to_string(code))) << text;
  }
}

}  // namespace
}  // namespace obrin::installer
