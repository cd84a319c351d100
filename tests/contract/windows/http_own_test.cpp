// What only the Windows HTTP client does: it has the system's store alone, so a list of own
// authorities is refused rather than silently ignored; WinHTTP's own codes have texts of their own.
#include <gtest/gtest.h>

#include "platform/http.h"
#include "platform/windows/winhttp_messages.h"

namespace obrin::http {
namespace {

TEST(HttpOnWindows, OwnAuthoritiesAreRefusedRatherThanIgnored) {
  Options options;
  options.ca_bundle = "C:\\ca.pem";
  auto response = get({"https://127.0.0.1:1/", {}}, options);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(),
            "HTTP request to https://127.0.0.1:1/ failed: own certificate authorities are not supported here");
}

// WinHTTP's codes read as texts, from winhttp.dll's table or, where it has none, in Russian;
// never "error 12007".
TEST(HttpOnWindows, WinHttpFailuresReadAsTexts) {
  for (unsigned long code : {12002ul, 12007ul, 12029ul, 12030ul, 12152ul, 12175ul}) {
    const std::string text = windows::winhttp_message(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_FALSE(text.starts_with("error ")) << code << ": " << text;
    EXPECT_FALSE(text.starts_with("ошибка WinHTTP")) << code << ": " << text;
  }
  EXPECT_EQ(windows::winhttp_fallback_text(12007), "не удалось найти сервер по имени (нет сети или неверный адрес)");
  EXPECT_EQ(windows::winhttp_fallback_text(12999), "ошибка WinHTTP 12999") << "an unknown code still says what failed";
}

}  // namespace
}  // namespace obrin::http
