#include "platform/windows/context_menu_handler.h"

#include <shobjidl.h>

#include <optional>
#include <vector>

#include "platform/context_menu.h"
#include "platform/windows/com_callback.h"
#include "platform/windows/downloads.h"
#include "platform/windows/wide_text.h"

namespace obrin::windows {
namespace {

constexpr const wchar_t* SAVE_IMAGE_TITLE = L"Сохранить изображение как";

bool read_flag(ICoreWebView2ContextMenuTarget* target,
               HRESULT (STDMETHODCALLTYPE ICoreWebView2ContextMenuTarget::*get)(BOOL*)) {
  BOOL value = FALSE;
  return SUCCEEDED((target->*get)(&value)) && value;
}

struct RuntimeItem {
  std::string name, label;
  INT32 command = -1;
};

// One line of the menu shown: a separator, or an item carried out by the runtime's command (when
// command is set) or by the program.
struct Choice {
  ContextMenuItem item;
  std::optional<INT32> command;
};

// The runtime's command behind a shared item, by the runtime's unlocalised names.
std::optional<INT32> runtime_command(const ContextMenuItem& item, const std::vector<RuntimeItem>& runtime) {
  const char* name = nullptr;
  switch (item.action) {
    case ContextMenuAction::cut:
      name = "cut";
      break;
    case ContextMenuAction::copy:
      name = "copy";
      break;
    case ContextMenuAction::paste:
      name = "paste";
      break;
    case ContextMenuAction::select_all:
      name = "selectAll";
      break;
    case ContextMenuAction::copy_link_address:
      name = "copyLinkLocation";
      break;
    case ContextMenuAction::copy_image:
      name = "copyImage";
      break;
    case ContextMenuAction::copy_image_address:
      name = "copyImageLocation";
      break;
    case ContextMenuAction::save_image_as:
      name = "saveImageAs";
      break;
    case ContextMenuAction::add_to_dictionary:
      name = "addToDictionary";
      break;
    case ContextMenuAction::replace_with_suggestion:
      for (const auto& each : runtime)
        if (each.name == "spellCheck" && each.label == item.argument) return each.command;
      return std::nullopt;
    default:
      return std::nullopt;
  }
  for (const auto& each : runtime)
    if (each.name == name) return each.command;
  return std::nullopt;
}

// The lines to show: items the window cannot carry out are left out, and a separator stays only
// between two items.
std::vector<Choice> choices_for(const std::vector<ContextMenuItem>& items, const std::vector<RuntimeItem>& runtime) {
  std::vector<Choice> shown;
  bool separator_pending = false;
  for (const auto& item : items) {
    if (item.action == ContextMenuAction::separator) {
      separator_pending = !shown.empty();
      continue;
    }
    Choice choice{item, runtime_command(item, runtime)};
    // The program's own acts; every other item needs the runtime's command.
    const bool own = item.action == ContextMenuAction::open_link_in_browser;
    if (!own && !choice.command) continue;
    if (separator_pending) shown.push_back({{ContextMenuAction::separator, "", ""}, std::nullopt});
    separator_pending = false;
    shown.push_back(std::move(choice));
  }
  return shown;
}

// Asks where the image goes, in the system's save dialog with a Russian title; none: cancelled.
std::optional<std::filesystem::path> ask_where(HWND owner, const std::string& image_url) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(dialog.GetAddressOf()))))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  dialog->SetTitle(SAVE_IMAGE_TITLE);
  dialog->SetFileName(widen(proposed_image_name(image_url)).c_str());
  if (auto folder = downloads_folder()) {
    ComPtr<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(start.GetAddressOf()))))
      dialog->SetFolder(start.Get());
  }
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(&chosen)) || !chosen) return std::nullopt;
  LPWSTR path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) {
    CoTaskMemFree(path);
    return std::nullopt;
  }
  std::filesystem::path target(path);
  CoTaskMemFree(path);
  return target;
}

void show_menu(const ComPtr<ICoreWebView2ContextMenuRequestedEventArgs>& args, const std::vector<Choice>& choices,
               const ContextMenuHooks& hooks) {
  HMENU menu = CreatePopupMenu();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].item.action == ContextMenuAction::separator)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuW(menu, MF_STRING, i + 1, widen(choices[i].item.text).c_str());
  }
  POINT at{};
  args->get_Location(&at);  // from the web view's corner, which is the window's inner corner
  ClientToScreen(hooks.window, &at);
  SetForegroundWindow(hooks.window);
  const UINT picked = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, hooks.window, nullptr));
  DestroyMenu(menu);
  if (picked == 0 || picked > choices.size()) return;
  const Choice& choice = choices[picked - 1];
  if (choice.item.action == ContextMenuAction::open_link_in_browser) {
    if (hooks.open_link) hooks.open_link(choice.item.argument);
    return;
  }
  if (choice.item.action == ContextMenuAction::save_image_as) {
    auto target = ask_where(hooks.window, choice.item.argument);
    if (!target) return;
    if (hooks.save_image) hooks.save_image(choice.item.argument, *target);
  }
  if (choice.command) args->put_SelectedCommandId(*choice.command);
}

}  // namespace

void handle_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args, const ContextMenuHooks& hooks) {
  // The runtime's own menu never shows: it is in English where the runtime is, and has a browser's items.
  args->put_Handled(TRUE);
  ComPtr<ICoreWebView2ContextMenuTarget> target;
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_ContextMenuTarget(&target)) || !target || FAILED(args->get_MenuItems(&items)) || !items ||
      FAILED(items->get_Count(&count)))
    return;

  std::vector<RuntimeItem> runtime;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    RuntimeItem read;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !item || FAILED(item->get_CommandId(&read.command))) continue;
    read.name = read_text(item.Get(), &ICoreWebView2ContextMenuItem::get_Name);
    read.label = read_text(item.Get(), &ICoreWebView2ContextMenuItem::get_Label);
    runtime.push_back(std::move(read));
  }

  ContextMenuFacts facts;
  facts.editable = read_flag(target.Get(), &ICoreWebView2ContextMenuTarget::get_IsEditable);
  facts.has_selection = read_flag(target.Get(), &ICoreWebView2ContextMenuTarget::get_HasSelection);
  if (read_flag(target.Get(), &ICoreWebView2ContextMenuTarget::get_HasLinkUri))
    facts.link_url = read_text(target.Get(), &ICoreWebView2ContextMenuTarget::get_LinkUri);
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  if (SUCCEEDED(target->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE &&
      read_flag(target.Get(), &ICoreWebView2ContextMenuTarget::get_HasSourceUri))
    facts.image_url = read_text(target.Get(), &ICoreWebView2ContextMenuTarget::get_SourceUri);
  // The runtime offers its guesses for a misspelt word as items of their own.
  for (const auto& each : runtime)
    if (each.name == "spellCheck" && !each.label.empty()) {
      facts.misspelled = true;
      facts.suggestions.push_back(each.label);
    }
  facts.window_opens_links = static_cast<bool>(hooks.open_link);

  auto choices = choices_for(context_menu_items(facts), runtime);
  if (choices.empty()) return;  // no menu at all

  // The menu runs its own loop: not inside the runtime's event, which waits for the choice.
  ComPtr<ICoreWebView2Deferral> deferral;
  ComPtr<ICoreWebView2ContextMenuRequestedEventArgs> held(args);
  if (FAILED(args->GetDeferral(&deferral)) || !deferral || !hooks.later) return show_menu(held, choices, hooks);
  hooks.later([held, deferral, choices = std::move(choices), hooks] {
    show_menu(held, choices, hooks);
    deferral->Complete();
  });
}

}  // namespace obrin::windows
