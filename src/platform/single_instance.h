// One copy of the program per user: the first copy holds the claim and listens; a later copy
// hands its working directory and arguments to it and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace obrin {

struct Handover {
  std::string working_directory;
  std::vector<std::string> arguments;  // the program path first
  // The desktop's token for the start that the later copy came from (on Linux its start-up
  // notification id); lets the first copy's window take the focus. May be empty.
  std::string activation_token;
};

// Held by the first copy for as long as it runs.
class SingleInstanceClaim {
 public:
  virtual ~SingleInstanceClaim() = default;
};

struct SingleInstanceOutcome {
  // Set for the first copy; null for a later copy, which has already handed over.
  std::unique_ptr<SingleInstanceClaim> claim;
};

// Claims the program for this user under an identifier. In the first copy, on_handover runs on
// a background thread of the claim for every later copy's message. A later copy sends its
// working directory, arguments and the desktop's activation token (the backend adds the one it
// was started with when own has none) and gets an outcome without claim.
Result<SingleInstanceOutcome> claim_single_instance(const std::string& identifier, const Handover& own,
                                                    std::function<void(Handover)> on_handover);

}  // namespace obrin
