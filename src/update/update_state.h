// The shared state of updates: the update found, downloaded and verified, kept until the program
// ends and installed on the user's word.
#pragma once

#include <mutex>
#include <optional>

#include "platform/http.h"
#include "update/release.h"

namespace obrin::update {

struct PendingUpdate {
  UpdateRelease release;
  http::Bytes installer;  // the verified installer, held once
};

struct UpdateState {
  std::mutex pending_lock;
  std::optional<PendingUpdate> pending;
};

}  // namespace obrin::update
