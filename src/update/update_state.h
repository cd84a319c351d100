// The shared state of updates: the tray item that offers them, and the update found,
// downloaded and verified, kept until the program ends and installed on the user's word. The
// two slots have their own locks and are never held together.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/http.h"
#include "platform/tray.h"
#include "update/release.h"

namespace obrin::update {

struct PendingUpdate {
  UpdateRelease release;
  http::Bytes installer;  // the verified installer, held once
};

struct UpdateState {
  // Held while the item is renamed on the event loop; the event loop never takes it after setup.
  std::mutex tray_item_lock;
  std::shared_ptr<MenuItem> tray_item;  // the tray item "update", once the tray has it

  std::mutex pending_lock;
  std::optional<PendingUpdate> pending;
  // The pending update is being installed: the first "update_install" starts it, later ones
  // change nothing until it has failed.
  bool installing = false;
};

}  // namespace obrin::update
