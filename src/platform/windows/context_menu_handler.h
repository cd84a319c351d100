// The web view's context menu on Windows, built from the shared items (platform/context_menu.h)
// with their Russian texts, whatever language the runtime speaks: the program shows its own popup
// menu in place of the runtime's, and a chosen item is carried out by the runtime's own command
// where it has one (copy, paste, a spelling guess...), else by the program.
#pragma once

#include <windows.h>
#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace obrin::windows {

struct ContextMenuHooks {
  HWND window = nullptr;  // the web view's window: the menu's owner
  // Runs the work from the event loop, after the runtime's event has returned.
  std::function<void(std::function<void()>)> later;
  // Hands a link to the desktop's browser; none: the item is not offered.
  std::function<void(const std::string& url)> open_link;
  // The user chose where the image goes; the runtime's own download of it follows at once.
  std::function<void(const std::string& image_url, const std::filesystem::path& target)> save_image;
};

void handle_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args, const ContextMenuHooks& hooks);

}  // namespace obrin::windows
