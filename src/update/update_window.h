// The update prompt: the window "update" with the page update.html, and its two host commands.
#pragma once

#include <string>
#include <string_view>

#include "common/app.h"
#include "common/result.h"
#include "platform/shell.h"
#include "update/update_state.h"
#include "update/updater.h"

namespace obrin::update {

inline constexpr const char* UPDATE_WINDOW_LABEL = "update";

// The page's start-up script: window.__OBRIN_UPDATE__ = {"current":…,"notes":…,"version":…};
std::string update_record_script(std::string_view running_version, const PendingUpdate& update);

// The prompt window: 440 × 250, fixed size, only a close button, kept on top, centred, #17141f.
WindowSpec update_window_spec(std::string record_script);

// Brings an open prompt forward; otherwise opens one for the pending update (none when nothing
// is pending). Not on the event-loop thread.
Result<void> open_update_window(const AppHandle& app, WindowShell& window_shell);

// The host commands, on the event-loop thread.
Result<void> run_update_later(const HostCommandCall& call);
Result<void> run_update_install(const AppHandle& app, const Updater& updater);

}  // namespace obrin::update
