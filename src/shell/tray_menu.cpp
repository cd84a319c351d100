#include "shell/tray_menu.h"

#include "game/game_state.h"
#include "common/threads.h"
#include "shell/autostart_setup.h"
#include "shell/main_window.h"

namespace obrin::shell {
namespace {

bool autostart_enabled(const AppHandle& app) {
  return is_autostart_enabled(app).value_or(false);  // a failed query shows off
}

void switch_autostart(const AppHandle& app, MenuItem& item) {
  auto ticked = item.ticked();  // already flipped by the click
  if (ticked && *ticked)
    (void)enable_autostart(app);
  else
    (void)disable_autostart(app);
  // The tick shows the entry's real state, also after a failed switch.
  item.set_ticked(autostart_enabled(app));
}

}  // namespace

Result<void> build_tray(const AppHandle& app, TrayFactory& factory, TrayUpdateHooks update) {
  const bool game_enabled = app.state<game::GameState>().enabled;
  auto make = [&factory](std::string id, MenuItemKind kind, std::string text, bool ticked = false) {
    return factory.create_menu_item(MenuItemSpec{std::move(id), kind, std::move(text), true, ticked});
  };
  // Created in the order 1, 2, 4, 5, 6, 8, then the separators; shown in the menu's order.
  auto show = make("show", MenuItemKind::plain, "Открыть OBRIN");
  if (!show) return fail(show.error());
  auto reload = make("reload", MenuItemKind::plain, "Перезагрузить");
  if (!reload) return fail(reload.error());
  auto autostart = make("autostart", MenuItemKind::tick, AUTOSTART_MENU_TEXT, autostart_enabled(app));
  if (!autostart) return fail(autostart.error());
  auto game = make("game", MenuItemKind::tick, "Показывать, во что я играю", game_enabled);
  if (!game) return fail(game.error());
  auto update_item = update.create_menu_item ? update.create_menu_item(factory) : make("update", MenuItemKind::plain,
                                                                                      "Проверить обновления");
  if (!update_item) return fail(update_item.error());
  auto quit = make("quit", MenuItemKind::plain, "Выход");
  if (!quit) return fail(quit.error());
  auto first_separator = make("", MenuItemKind::separator, "");
  if (!first_separator) return fail(first_separator.error());
  auto second_separator = make("", MenuItemKind::separator, "");
  if (!second_separator) return fail(second_separator.error());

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
  // The handlers hold the tray weakly: the application's state map owns it.
  std::weak_ptr<Tray> weak = tray;
  spec.on_menu_event = [app, weak, update](const std::string& id) {
    if (auto held = weak.lock()) handle_tray_menu_event(app, *held, update, id);
  };
  spec.on_icon_event = [app](const TrayIconEvent& event) { handle_tray_icon_event(app, event); };

  auto icon = factory.create_tray_icon(std::move(spec));
  if (!icon) return fail(icon.error());
  tray->icon = *icon;
  app.manage(std::move(tray));
  return {};
}

void handle_tray_menu_event(const AppHandle& app, const Tray& tray, const TrayUpdateHooks& update,
                            const std::string& item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "reload") {
    reload_main_window(app);
  } else if (item_id == "autostart") {
    if (tray.autostart_item) switch_autostart(app, *tray.autostart_item);
  } else if (item_id == "game") {
    auto ticked = tray.game_item ? tray.game_item->ticked() : Result<bool>(fail("no item"));
    game::set_game_activity_enabled(app, ticked ? *ticked : true);
  } else if (item_id == "update") {
    if (update.start_manual_check) update.start_manual_check(app);
  } else if (item_id == "quit") {
    start_quit(app);
  }
}

void handle_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayMouseEventKind::click && event.button == TrayMouseButton::left &&
      event.state == TrayButtonState::up)
    show_main_window(app);
}

void start_quit(const AppHandle& app) {
  spawn_detached_thread_or_exit(app, [app] { game::quit_after_clearing_game(app); });
}

bool window_can_come_back(const AppHandle& app) {
  auto tray = app.try_state<Tray>();
  return tray && tray->icon && tray->icon->shown_by_desktop();
}

}  // namespace obrin::shell
