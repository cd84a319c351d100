// The updater as the program sets it up: its settings from the build, the window shell it opens the
// prompt with, the message boxes of an on-demand check, and the two host commands of the prompt
// page.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/app.h"
#include "platform/dialogs.h"
#include "platform/shell.h"
#include "update/release.h"
#include "url/url.h"

namespace obrin::update {

struct UpdaterSettings {
  std::string client_update_url;  // CLIENT_UPDATE_URL; may be empty
  UpdateContext context;          // target, install settings (key, arguments, helper), HTTP options
};

// Made once at start-up and shared by the checks' threads and the prompt's commands; the shell
// and the dialogs live as long as the program.
struct Updater {
  UpdaterSettings settings;
  WindowShell& window_shell;
  MessageDialogs& dialogs;
};

// Makes the updater and installs the host commands "update_later" and "update_install". Before
// the event loop starts.
std::shared_ptr<const Updater> install_updater(const AppHandle& app, WindowShell& window_shell, MessageDialogs& dialogs,
                                               UpdaterSettings settings);

// CLIENT_UPDATE_URL parsed as an absolute URL; none when empty or not a URL.
std::optional<url::Url> update_manifest_url(const Updater& updater);

}  // namespace obrin::update
