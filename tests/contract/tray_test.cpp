// The tray menu, on both systems: the desktop shows the rows of the tray's description in their
// order, with their texts, ticks and enabled state, follows changes made to the items afterwards, and a
// choice reaches the menu-event handler with the item's id, a tick flipped before the handler
// hears of it; separators and greyed rows call nothing.
#include <gtest/gtest.h>

#include "contract/tray_backend.h"

namespace obrin {
namespace {

using contract::MenuRecord;

MenuRecord row(std::string text, bool ticked = false, bool enabled = true) {
  return MenuRecord{std::move(text), false, enabled, ticked};
}
const MenuRecord SEPARATOR{"", true, true, false};

struct Tray {
  std::unique_ptr<contract::TrayUnderTest> backend = contract::make_tray_under_test();
  std::vector<std::shared_ptr<MenuItem>> items;
  std::vector<std::pair<std::string, bool>> heard;  // the id, and the item's tick as the handler saw it

  void show(const std::vector<MenuItemSpec>& specs) {
    for (const auto& spec : specs) {
      auto item = backend->factory().create_menu_item(spec);
      ASSERT_TRUE(item) << item.error();
      items.push_back(*item);
    }
    TraySpec spec;
    spec.id = "obrin";
    spec.tooltip = "OBRIN";
    spec.menu = items;
    spec.on_menu_event = [this](const std::string& id) {
      for (auto& item : items)
        if (item->id() == id) heard.emplace_back(id, item->ticked().value_or(false));
    };
    auto shown = backend->show(std::move(spec));
    ASSERT_TRUE(shown) << shown.error();
  }
};

const std::vector<MenuItemSpec> MENU = {
    {"show", MenuItemKind::plain, "Открыть OBRIN"},
    {"", MenuItemKind::separator, ""},
    {"autostart", MenuItemKind::tick, "Запускать при входе в систему", true, true},
    {"game", MenuItemKind::tick, "Показывать, во что я играю", true, false},
    {"update", MenuItemKind::plain, "Проверка обновлений…", false},
    {"", MenuItemKind::separator, ""},
    {"quit", MenuItemKind::plain, "Выход"},
};

TEST(TrayContract, TheMenuShowsTheSpecAndFollowsItsItems) {
  Tray tray;
  ASSERT_NO_FATAL_FAILURE(tray.show(MENU));
  EXPECT_EQ(tray.backend->menu(),
            (std::vector<MenuRecord>{row("Открыть OBRIN"), SEPARATOR, row("Запускать при входе в систему", true),
                                     row("Показывать, во что я играю"), row("Проверка обновлений…", false, false),
                                     SEPARATOR, row("Выход")}));

  tray.items[0]->set_text("Показать окно");
  tray.items[2]->set_ticked(false);
  tray.items[3]->set_ticked(true);
  tray.items[4]->set_text("Проверить обновления");
  tray.items[4]->set_enabled(true);
  tray.items[6]->set_enabled(false);
  EXPECT_EQ(tray.backend->menu(),
            (std::vector<MenuRecord>{row("Показать окно"), SEPARATOR, row("Запускать при входе в систему"),
                                     row("Показывать, во что я играю", true), row("Проверить обновления"), SEPARATOR,
                                     row("Выход", false, false)}));
}

TEST(TrayContract, AChoiceReachesTheHandlerWithTheTickAlreadyFlipped) {
  Tray tray;
  ASSERT_NO_FATAL_FAILURE(tray.show(MENU));
  struct Case {
    std::size_t place;
    std::vector<std::pair<std::string, bool>> heard;
  };
  const Case cases[] = {
      {0, {{"show", false}}},
      {1, {}},                      // a separator
      {2, {{"autostart", false}}},  // ticked before: flipped off before the handler ran
      {2, {{"autostart", true}}},
      {3, {{"game", true}}},
      {4, {}},  // greyed
      {9, {}},  // no such row
      {6, {{"quit", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    tray.heard.clear();
    tray.backend->choose(c.place);
    EXPECT_EQ(tray.heard, c.heard);
  }
  // The flipped ticks are what the desktop shows afterwards.
  const auto shown = tray.backend->menu();
  ASSERT_TRUE(shown);
  EXPECT_TRUE((*shown)[2].ticked);
  EXPECT_TRUE((*shown)[3].ticked);
}

}  // namespace
}  // namespace obrin
