// What the game scanning loop takes from the platform: a fresh process table, the foreground
// query and the file-system view for Steam manifests. Each backend supplies the real ones.
#pragma once

#include <functional>
#include <memory>

#include "platform/file_system_view.h"
#include "platform/foreground.h"
#include "platform/process_list.h"

namespace obrin {

struct GameSources {
  std::function<std::unique_ptr<ProcessTable>()> make_process_table;
  ForegroundProcessQuery foreground_pid;
  std::shared_ptr<const FileSystemView> file_system;
};

}  // namespace obrin
