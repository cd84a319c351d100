/*
 * Builds the tray icon with its menu and carries out what the user chooses there. build_tray makes
 * the items, then the icon, whose two handlers turn an item's id into an action and a left click
 * into showing the main window. The caller has to keep the returned Tray: the menu handler and the
 * close handler hold it weakly, so without it menu choices do nothing and closing the window
 * quits.
 */
#include "shell/tray_menu.h"

#include "game/game_state.h"
#include "shell/main_window.h"
#include "update/update_check.h"

namespace obrin::shell {
namespace {

bool autostart_enabled(const AutostartEntry& entry) {
  return entry.is_enabled().value_or(false);  // a failed query shows off
}

// A tick that cannot be read is taken as off and disables the entry. The results of enable and
// disable can be dropped because the entry is asked again afterwards: if enabling fails and the
// entry still reports off, the tick goes back to off.
void switch_autostart(AutostartEntry& entry, MenuItem& item) {
  auto ticked = item.ticked();  // already flipped by the click
  if (ticked && *ticked)
    (void)entry.enable();
  else
    (void)entry.disable();
  // The tick shows the entry's real state, also after a failed switch.
  item.set_ticked(autostart_enabled(entry));
}

// On the event-loop thread, with the id of the chosen item; unknown ids are ignored.
void handle_tray_menu_event(const AppHandle& app, const Tray& tray, const TrayParts& parts,
                            const std::string& item_id) {
  if (item_id == "show") {
    show_main_window(app, *parts.unread);
  } else if (item_id == "reload") {
    reload_main_window(app, *parts.unread);
  } else if (item_id == "autostart") {
    if (tray.autostart_item) switch_autostart(parts.autostart, *tray.autostart_item);
  } else if (item_id == "game") {
    // With no item, or a tick that cannot be read, the activity is switched on.
    auto ticked = tray.game_item ? tray.game_item->ticked() : Result<bool>(fail("no item"));
    game::set_game_activity_enabled(app, ticked ? *ticked : true);
  } else if (item_id == update::UPDATE_MENU_ITEM_ID) {
    // The hook may be empty, and calling an empty std::function throws.
    if (parts.update.start_manual_check) parts.update.start_manual_check();
  } else if (item_id == "quit") {
    start_quit(app);
  }
}

// On the event-loop thread: the release of the left button shows the main window.
void handle_tray_icon_event(const AppHandle& app, UnreadMark& unread, const TrayIconEvent& event) {
  // A click is told for press and release alike; without the check of the state one click would
  // show the window twice.
  if (event.kind == TrayMouseEventKind::click && event.button == TrayMouseButton::left &&
      event.state == TrayButtonState::up)
    show_main_window(app, unread);
}

}  // namespace

// The first failure returns its error at once, so the caller gets a Tray only when every item and
// the icon were made.
Result<std::shared_ptr<Tray>> build_tray(const AppHandle& app, TrayFactory& factory, TrayParts parts) {
  const bool game_enabled = app.state<game::GameState>().enabled;
  auto make = [&factory](std::string id, MenuItemKind kind, std::string text, bool ticked = false) {
    return factory.create_menu_item(MenuItemSpec{std::move(id), kind, std::move(text), true, ticked});
  };
  // Created in the order 1, 2, 4, 5, 6, 8, then the separators; shown in the menu's order.
  auto show = make("show", MenuItemKind::plain, "Открыть OBRIN");
  if (!show) return fail(show.error());
  auto reload = make("reload", MenuItemKind::plain, "Перезагрузить");
  if (!reload) return fail(reload.error());
  auto autostart =
      make("autostart", MenuItemKind::tick, std::string(autostart_menu_text()), autostart_enabled(parts.autostart));
  if (!autostart) return fail(autostart.error());
  auto game = make("game", MenuItemKind::tick, "Показывать, во что я играю", game_enabled);
  if (!game) return fail(game.error());
  // Without the hook a plain item takes its place under UPDATE_MENU_ITEM_ID, the id
  // handle_tray_menu_event looks for.
  auto update_item = parts.update.create_menu_item
                         ? parts.update.create_menu_item(factory)
                         : make(update::UPDATE_MENU_ITEM_ID, MenuItemKind::plain, update::CHECK_FOR_UPDATES_TEXT);
  if (!update_item) return fail(update_item.error());
  auto quit = make("quit", MenuItemKind::plain, "Выход");
  if (!quit) return fail(quit.error());
  auto first_separator = make("", MenuItemKind::separator, "");
  if (!first_separator) return fail(first_separator.error());
  auto second_separator = make("", MenuItemKind::separator, "");
  if (!second_separator) return fail(second_separator.error());

  // The Tray has to exist before the icon, since the menu handler needs a weak pointer to it; its
  // icon field stays null until create_tray_icon succeeds.
  auto tray = std::make_shared<Tray>();
  tray->autostart_item = *autostart;
  tray->game_item = *game;

  TraySpec spec;
  spec.id = "obrin";
  spec.tooltip = "OBRIN";
  spec.menu = {*show, *reload, *first_separator, *autostart, *game, *update_item, *second_separator, *quit};
  spec.menu_on_left_click = false;
  spec.menu_on_right_click = true;
  spec.with_default_icon = true;
  // The handlers hold the tray weakly: start-up owns it, and the icon holds the handlers.
  std::weak_ptr<Tray> weak = tray;
  // The handler's copy of parts shares the unread mark but still refers to the caller's
  // AutostartEntry, which must therefore outlive the icon.
  spec.on_menu_event = [app, weak, parts](const std::string& id) {
    if (auto held = weak.lock()) handle_tray_menu_event(app, *held, parts, id);
  };
  spec.on_icon_event = [app, unread = parts.unread](const TrayIconEvent& event) {
    handle_tray_icon_event(app, *unread, event);
  };

  auto icon = factory.create_tray_icon(std::move(spec));
  if (!icon) return fail(icon.error());
  tray->icon = *icon;
  // From here on a changed count reaches the icon too; before this the mark has only the window to
  // tell.
  parts.unread->show_on(tray->icon);
  return tray;
}

bool window_can_come_back(const Tray& tray) { return tray.icon && tray.icon->shown_by_desktop(); }

void close_main_window_to_tray(const AppHandle& app, NativeWindow& main_window, std::weak_ptr<const Tray> tray) {
  main_window.add_event_handler([app, &main_window, tray = std::move(tray)](WindowEvent& event) {
    if (event.kind != WindowEventKind::close_requested) return;
    // Set before the choice below, so the window is not closed by this event in either case: it is
    // hidden, or start_quit takes over.
    event.prevent_close = true;
    auto held = tray.lock();
    if (!held || !window_can_come_back(*held)) return start_quit(app);
    main_window.hide();
  });
}

}  // namespace obrin::shell
