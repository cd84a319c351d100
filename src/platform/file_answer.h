// Whether a server's answer to an address the user opened is a file to save rather than a page to
// show: said to be one (an attachment), or of a kind the web view cannot show. An error page is
// a page.
#pragma once

namespace obrin {

struct AnswerFacts {
  int status = 0;           // the HTTP status
  bool attachment = false;  // Content-Disposition: attachment
  bool showable = false;    // the web view can show its type
};

inline bool answered_with_a_file(const AnswerFacts& answer) {
  if (answer.status < 200 || answer.status >= 300) return false;
  return answer.attachment || !answer.showable;
}

}  // namespace obrin
