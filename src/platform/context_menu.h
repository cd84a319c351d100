// The context menu of a web view: which items the user gets over the place clicked, decided here
// from what the backend learns of that place, so that every backend offers the same menu. A chat
// window has no history to walk, no second window and no page inspector: only the acts that make
// sense on a message, a link, an image or the message box.
#pragma once

#include <string>
#include <vector>

namespace obrin {

// What lies under the pointer, as the web engine reports it.
struct ContextMenuFacts {
  bool editable = false;                 // a text field or an editable element
  bool has_selection = false;            // the click is on selected text
  std::string link_url;                  // the link's address, or "" when there is no link
  std::string image_url;                 // the image's address, or "" when there is no image
  bool misspelled = false;               // the word under the pointer is marked as misspelt
  std::vector<std::string> suggestions;  // the checker's guesses for it, best first
  bool window_opens_links = true;        // the window can hand a link to the desktop's browser
};

enum class ContextMenuAction {
  replace_with_suggestion,  // argument: the guess that replaces the word
  add_to_dictionary,
  open_link_in_browser,  // argument: the link's address
  copy_link_address,
  copy_image,
  save_image_as,  // argument: the image's address
  copy_image_address,
  cut,
  copy,
  paste,
  select_all,
  separator,
};

struct ContextMenuItem {
  ContextMenuAction action;
  std::string text;      // what the user reads, Russian
  std::string argument;  // see ContextMenuAction
};

// The items in the order shown, separators between groups; empty: no menu at all.
std::vector<ContextMenuItem> context_menu_items(const ContextMenuFacts& facts);

// Whether the address is one the desktop's browser or mail program may be handed.
bool opens_in_browser(const std::string& address);

// The name the image's save dialog proposes: the last part of an http or https address's path,
// decoded, as a download of it would be saved; "изображение.png" for any other address.
inline constexpr const char* DEFAULT_IMAGE_NAME = "изображение.png";
std::string proposed_image_name(const std::string& image_url);

}  // namespace obrin
