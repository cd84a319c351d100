// A chat file link's answer as the runtime tells of it: a file is kept, a page is not (it goes to
// the browser instead). The runtime hands the headers as the server wrote them.
#include <gtest/gtest.h>

#include "platform/windows/downloads.h"

namespace obrin::windows {
namespace {

TEST(DownloadAnswer, AFileIsKeptAPageIsNot) {
  const struct {
    const char* type;
    const char* disposition;
    bool file;
  } cases[] = {
      {"text/html", "", false},
      {"text/html; charset=utf-8", "", false},
      {"IMAGE/PNG", "", false},
      {"text/plain", "inline; filename=notes.txt", false},
      {"image/png", "attachment; filename=cat.png", true},
      {"text/html", "Attachment", true},
      {"application/pdf", " attachment ; filename=\"a;b.pdf\"", true},
      {"application/zip", "", true},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(answered_with_a_file(download_answer_facts(c.type, c.disposition)), c.file)
        << c.type << " / " << c.disposition;
}

}  // namespace
}  // namespace obrin::windows
