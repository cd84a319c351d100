// The updater as the program sets it up: its settings from the build, the window shell it opens the
// prompt with, and the two host commands of the prompt page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/app.h"
#include "platform/shell.h"
#include "url/url.h"
#include "update/release.h"

namespace obrin::update {

struct UpdaterSettings {
  std::string client_update_url;  // CLIENT_UPDATE_URL; may be empty
  UpdateContext context;          // target, install settings (key, arguments, helper), HTTP options
};

// Registered once at start-up (Updater state of the application).
struct Updater {
  UpdaterSettings settings;
  WindowShell* window_shell = nullptr;  // lives as long as the program
};

// Registers the updater's settings and installs the host commands "update_later" and
// "update_install". Before the event loop starts.
void install_updater(const AppHandle& app, WindowShell& window_shell, UpdaterSettings settings);

// CLIENT_UPDATE_URL parsed as an absolute URL; none when empty or not a URL.
std::optional<url::Url> update_manifest_url(const AppHandle& app);

}  // namespace obrin::update
