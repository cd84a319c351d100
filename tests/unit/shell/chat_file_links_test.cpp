// Which links the chat opens "in a new tab" the program fetches as the user's files, and which
// answers it keeps as files; the rest goes to the browser as before.
#include "shell/chat_file_links.h"

#include <gtest/gtest.h>

#include "platform/file_answer.h"

namespace obrin::shell {
namespace {

// The address has to parse, as the result is dereferenced at once.
const url::Origin CHAT = url::origin_of(*url::parse_url("https://chat.example.org/"));

// A fetch needs a user gesture, and the address, the top document and the origin of the latest
// input must all be the chat's. An origin includes the scheme, so http on the same host is
// refused.
TEST(ChatFileLinks, OnlyTheUsersClickInTheChatsOwnPageOnTheChatsOwnAddress) {
  struct Case {
    const char* name;
    const char* address;
    bool gesture;
    const char* top_document;
    bool input_in_top_document;
    const char* input_origin;
    bool fetched;
  };
  // The second row shows that the input need not be in the top document: a frame will do if its
  // origin is the chat's.
  const Case cases[] = {
      {"a file's link clicked in the chat", "https://chat.example.org/uploads/1/a.zip", true,
       "https://chat.example.org/", true, "https://chat.example.org", true},
      {"the same, clicked in a frame of the chat's own", "https://chat.example.org/uploads/1/a.zip", true,
       "https://chat.example.org/", false, "https://chat.example.org", true},
      {"nobody clicked", "https://chat.example.org/uploads/1/a.zip", false, "https://chat.example.org/", true,
       "https://chat.example.org", false},
      {"a frame of another site clicked", "https://chat.example.org/uploads/1/a.zip", true, "https://chat.example.org/",
       false, "https://evil.example", false},
      {"another site's address", "https://example.org/a.zip", true, "https://chat.example.org/", true,
       "https://chat.example.org", false},
      {"the chat's host under another scheme", "http://chat.example.org/uploads/1/a.zip", true,
       "https://chat.example.org/", true, "https://chat.example.org", false},
      {"the window shows another page", "https://chat.example.org/uploads/1/a.zip", true,
       "obrin://localhost/index.html", true, "obrin://localhost", false},
  };
  for (const Case& c : cases) {
    PageRequest request(c.address);
    request.user_gesture = c.gesture;
    request.top_document = c.top_document;
    // The input carries the request's own time, so no row is refused because its click is too old.
    request.latest_input = {4, request.at, c.input_in_top_document, c.input_origin};
    EXPECT_EQ(fetched_as_chat_file(request, CHAT), c.fetched) << c.name;
  }
}

// The facts are the status, whether the answer is an attachment, and whether the view can show its
// type. The status comes first: a 404 is no file even as an attachment, and with 200 either of the
// other two is enough.
TEST(ChatFileLinks, AnAnswerIsAFileWhenSaidToBeOneOrNotShowable) {
  struct Case {
    const char* name;
    AnswerFacts answer;
    bool file;
  };
  // The page and the inline image have the same facts, so they get the same answer.
  const Case cases[] = {
      {"an attachment", {200, true, true}, true},
      {"a type the view cannot show", {200, false, false}, true},
      {"a page", {200, false, true}, false},
      {"an image shown inline", {200, false, true}, false},
      {"a missing file's error page, even as an attachment", {404, true, false}, false},
      {"a server error", {500, false, false}, false},
      {"no answer at all", {0, false, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(answered_with_a_file(c.answer), c.file) << c.name;
}

}  // namespace
}  // namespace obrin::shell
