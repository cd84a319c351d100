// Which of a page's requests may reach the desktop's URL handler (the browser, the mail program),
// and in what form. The chat shows other people's content, and a frame that could start the
// browser at will could start it five hundred times, or hand the mail program a local file.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/page_request.h"
#include "url/url.h"

namespace obrin::shell {

struct ExternalOpenLimits {
  unsigned per_minute = 5;
  // How long the top document's word that it will open an address holds: the sign-in hand-off
  // asks the maker's site for a code first, over the network.
  std::chrono::seconds intent_holds{15};
};

// One per window. A request passes when a user's action in the window started it: the engine
// says so, or the top document announced this very address during that action. Each action
// opens at most one address, and at most a few pass per minute. Where the backend cannot count
// the user's inputs (serial 0), one per action rests on the engine, which then must spend the
// user's action on the first window it opens.
class ExternalOpenGate {
 public:
  explicit ExternalOpenGate(ExternalOpenLimits limits = {}) : limits_(limits) {}

  // Whether the request may go to the handler now; a pass uses up the user's action.
  bool admit(const PageRequest& request);

  // The two halves of admit, for a request judged now whose address goes to the handler later if
  // at all (a chat link that may turn out a file): claim_action spends the user's action when it is
  // there and unspent; count_in, when the address does go, takes its place in the minute, so that
  // files saved instead spend none of it.
  bool claim_action(const PageRequest& request);
  bool count_in(SteadyTime now);

 private:
  bool minute_full(SteadyTime now);

  ExternalOpenLimits limits_;
  std::uint64_t last_input_used_ = 0;
  std::deque<SteadyTime> passed_;  // within the last minute
};

// The address as the desktop's handler gets it: http and https as they are; mailto rebuilt with
// only the recipients, the subject and the body (a mail program would also take "attach" and
// the like, a local file sent away); any other scheme: none.
std::optional<std::string> address_for_handler(const url::Url& address);

}  // namespace obrin::shell
