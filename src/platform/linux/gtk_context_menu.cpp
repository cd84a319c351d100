#include "platform/linux/gtk_context_menu.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/context_menu.h"
#include "platform/linux/gtk_page_input.h"

namespace obrin::linux_desktop {
namespace {

constexpr const char* MENU_KEY = "obrin-context-menu";

struct ViewMenu {
  GtkWindow* window;  // the view's own window: the parent of the save dialog
  ContextMenuActs acts;
};

// The engine's texts of a stock item: the guesses carry the word that replaces the one written.
std::string engine_label(WebKitContextMenuItem* item) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* action = webkit_context_menu_item_get_action(item);
  const char* label = action ? gtk_action_get_label(action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return label ? label : "";
}

struct EngineMenu {
  ContextMenuFacts facts;
  std::vector<WebKitContextMenuItem*> guesses;  // the engine's own, in its order
};

EngineMenu read_engine_menu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  EngineMenu found;
  found.facts.editable = webkit_hit_test_result_context_is_editable(hit);
  found.facts.has_selection = webkit_hit_test_result_context_is_selection(hit);
  if (webkit_hit_test_result_context_is_link(hit))
    if (const char* uri = webkit_hit_test_result_get_link_uri(hit)) found.facts.link_url = uri;
  if (webkit_hit_test_result_context_is_image(hit))
    if (const char* uri = webkit_hit_test_result_get_image_uri(hit)) found.facts.image_url = uri;
  // The engine says a word is misspelt only by offering its spelling items.
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        found.facts.suggestions.push_back(engine_label(item));
        found.guesses.push_back(item);
        found.facts.misspelled = true;
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        found.facts.misspelled = true;
        break;
      default:
        break;
    }
  }
  return found;
}

WebKitContextMenuItem* stock_item(WebKitContextMenuAction action, const std::string& text) {
  return webkit_context_menu_item_new_from_stock_action_with_label(action, text.c_str());
}

// ---- "Сохранить изображение как…": the user chooses where, then the engine downloads exactly there.

struct SaveRequest {
  std::string image_url;
  WebKitWebView* view;  // a reference of ours while the dialog is open
};

void on_save_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      // The dialog asked before it let an existing file be chosen.
      const bool existed = g_file_test(path, G_FILE_TEST_EXISTS);
      auto* menu = static_cast<ViewMenu*>(g_object_get_data(G_OBJECT(request->view), MENU_KEY));
      if (menu && menu->acts.save_as) menu->acts.save_as(request->image_url, path, existed);
      g_free(path);
    }
  }
  g_object_unref(request->view);
  delete request;
  g_object_unref(dialog);
}

void ask_where_to_save(WebKitWebView* view, GtkWindow* parent, const std::string& image_url) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Сохранить изображение", parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Сохранить", "_Отмена");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  gtk_file_chooser_set_current_folder(chooser, downloads ? downloads : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, proposed_image_name(image_url).c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* request = new SaveRequest{image_url, WEBKIT_WEB_VIEW(g_object_ref(view))};
  g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// ---- The program's own actions. Each is made for one menu and holds its argument as its target.

void on_open_link(GSimpleAction*, GVariant* target, gpointer view) {
  auto* menu = static_cast<ViewMenu*>(g_object_get_data(G_OBJECT(view), MENU_KEY));
  const std::string address = g_variant_get_string(target, nullptr);
  // Decided again here: the target is ours, but the rule is the menu's, whatever built the item.
  if (menu && menu->acts.open_link && opens_in_browser(address)) menu->acts.open_link(address);
}

void on_save_image(GSimpleAction*, GVariant* target, gpointer view) {
  auto* menu = static_cast<ViewMenu*>(g_object_get_data(G_OBJECT(view), MENU_KEY));
  if (!menu) return;
  ask_where_to_save(WEBKIT_WEB_VIEW(view), menu->window, g_variant_get_string(target, nullptr));
}

// The engine's paste, with an image on the clipboard following as a file.
void on_paste(GSimpleAction*, GVariant*, gpointer view) { paste_into_page(WEBKIT_WEB_VIEW(view)); }

WebKitContextMenuItem* own_item(WebKitWebView* view, const char* name, GCallback activate,
                                const ContextMenuItem& item) {
  GSimpleAction* action = g_simple_action_new(name, G_VARIANT_TYPE_STRING);
  g_signal_connect_object(action, "activate", activate, view, GConnectFlags(0));
  WebKitContextMenuItem* made = webkit_context_menu_item_new_from_gaction(G_ACTION(action), item.text.c_str(),
                                                                          g_variant_new_string(item.argument.c_str()));
  g_object_unref(action);
  return made;
}

// ---- The menu shown, as the user sees it, for the end-to-end tests: written only when
// OBRIN_E2E_MENU_RECORD names a file. The menu is an X11 pop-up whose texts no outside tool can
// read without the accessibility bus, which the tests' desktop does not run.

void record_menu_items(GtkMenu* menu, FILE* out) {
  std::string line = "[";
  bool first = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* node = children; node; node = node->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(node->data))) continue;
    std::string text = "—";
    if (!GTK_IS_SEPARATOR_MENU_ITEM(node->data) && GTK_IS_MENU_ITEM(node->data)) {
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(node->data));
      text = label ? label : "";
      // The mnemonic marks are not what the user reads.
      std::string plain;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size() && text[i + 1] != '_') continue;
        plain += text[i];
      }
      text = plain;
    }
    std::string quoted;
    for (const char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      if (static_cast<unsigned char>(c) >= 0x20) quoted += c;
    }
    line += (first ? "\"" : ",\"") + quoted + "\"";
    first = false;
  }
  g_list_free(children);
  line += "]\n";
  std::fputs(line.c_str(), out);
}

gboolean record_shown_menu(gpointer) {
  const char* file = std::getenv("OBRIN_E2E_MENU_RECORD");
  if (!file) return G_SOURCE_REMOVE;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node; node = node->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    if (FILE* out = std::fopen(file, "a")) {
      record_menu_items(GTK_MENU(child), out);
      std::fclose(out);
    }
  }
  g_list_free(toplevels);
  return G_SOURCE_REMOVE;
}

// ---- The engine's signal.

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  EngineMenu engine = read_engine_menu(menu, hit);
  auto* own = static_cast<ViewMenu*>(g_object_get_data(G_OBJECT(view), MENU_KEY));
  engine.facts.window_opens_links = own && own->acts.open_link;
  // The guesses are the engine's own items: they replace the word when chosen.
  for (auto* guess : engine.guesses) g_object_ref(guess);
  webkit_context_menu_remove_all(menu);
  std::size_t next_guess = 0;
  for (const auto& item : context_menu_items(engine.facts)) {
    WebKitContextMenuItem* made = nullptr;
    switch (item.action) {
      case ContextMenuAction::separator:
        made = webkit_context_menu_item_new_separator();
        break;
      case ContextMenuAction::replace_with_suggestion:
        while (next_guess < engine.guesses.size() && engine.facts.suggestions[next_guess] != item.argument)
          ++next_guess;
        if (next_guess < engine.guesses.size()) made = engine.guesses[next_guess++];
        break;
      case ContextMenuAction::add_to_dictionary:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, item.text);
        break;
      case ContextMenuAction::open_link_in_browser:
        made = own_item(view, "open-link-in-browser", G_CALLBACK(on_open_link), item);
        break;
      case ContextMenuAction::copy_link_address:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, item.text);
        break;
      case ContextMenuAction::copy_image:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, item.text);
        break;
      case ContextMenuAction::save_image_as:
        made = own_item(view, "save-image-as", G_CALLBACK(on_save_image), item);
        break;
      case ContextMenuAction::copy_image_address:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD, item.text);
        break;
      case ContextMenuAction::cut:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_CUT, item.text);
        break;
      case ContextMenuAction::copy:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_COPY, item.text);
        break;
      case ContextMenuAction::paste:
        made = own_item(view, "paste", G_CALLBACK(on_paste), item);
        break;
      case ContextMenuAction::select_all:
        made = stock_item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, item.text);
        break;
    }
    // The menu takes the new items (floating) and a reference of its own to the engine's guesses.
    if (made) webkit_context_menu_append(menu, made);
  }
  for (auto* guess : engine.guesses) g_object_unref(guess);
  if (std::getenv("OBRIN_E2E_MENU_RECORD")) g_idle_add(record_shown_menu, nullptr);
  // An empty list shows no menu.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void attach_context_menu(GtkWindow* window, WebKitWebView* view, ContextMenuActs acts) {
  g_object_set_data_full(G_OBJECT(view), MENU_KEY, new ViewMenu{window, std::move(acts)},
                         [](gpointer data) { delete static_cast<ViewMenu*>(data); });
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace obrin::linux_desktop
