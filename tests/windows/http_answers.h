// The HTTP client's tests, over plain HTTP and over HTTPS: a table of paths and the answers
// expected for them.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/http.h"

namespace obrin::http::test {

struct ExpectedAnswer {
  std::string path;
  int status;
  std::string reason;
  std::string body;
};

// GETs base + path with the header "X-Test: yes" for each case and compares the answer.
inline void expect_answers(const std::string& base, std::span<const ExpectedAnswer> cases) {
  for (const auto& c : cases) {
    auto response = get({base + c.path, {{"X-Test", "yes"}}});
    ASSERT_TRUE(response) << c.path << ": " << response.error();
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->reason, c.reason) << c.path;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response->body.data()), response->body.size()), c.body)
        << c.path;
  }
}

}  // namespace obrin::http::test
