// The context menu's items over each kind of place: what the user reads, in what order, and
// what each item does.
#include "platform/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obrin {
namespace {

using A = ContextMenuAction;

// An item written as "text" or, for those that carry one, "text -> argument"; "—" a separator.
std::vector<std::string> shown(const ContextMenuFacts& facts) {
  std::vector<std::string> lines;
  for (const auto& item : context_menu_items(facts)) {
    if (item.action == A::separator) {
      lines.push_back("—");
      continue;
    }
    lines.push_back(item.argument.empty() ? item.text : item.text + " -> " + item.argument);
  }
  return lines;
}

struct MenuCase {
  const char* place;
  ContextMenuFacts facts;
  std::vector<std::string> items;
};

ContextMenuFacts text_field() {
  ContextMenuFacts facts;
  facts.editable = true;
  return facts;
}

TEST(ContextMenu, OffersOnlyWhatAppliesAtThePlace) {
  ContextMenuFacts selected;
  selected.has_selection = true;
  ContextMenuFacts field_selected = text_field();
  field_selected.has_selection = true;
  ContextMenuFacts misspelt = text_field();
  misspelt.misspelled = true;
  misspelt.suggestions = {"привет", "превед"};
  ContextMenuFacts misspelt_no_guess = text_field();
  misspelt_no_guess.misspelled = true;
  ContextMenuFacts misspelt_read_only;  // a marked word in a message already sent: nothing to replace
  misspelt_read_only.misspelled = true;
  misspelt_read_only.suggestions = {"привет"};
  ContextMenuFacts link;
  link.link_url = "https://example.org/a?b=1";
  ContextMenuFacts mail;
  mail.link_url = "mailto:user@example.org";
  ContextMenuFacts script_link;
  script_link.link_url = "javascript:alert(1)";
  ContextMenuFacts file_link;
  file_link.link_url = "file:///etc/passwd";
  ContextMenuFacts image;
  image.image_url = "http://127.0.0.1:47810/cat.png";
  ContextMenuFacts linked_image = image;
  linked_image.link_url = "https://example.org/full";
  ContextMenuFacts selected_link = link;
  selected_link.has_selection = true;
  ContextMenuFacts link_elsewhere = link;  // a window that hands no link to the browser
  link_elsewhere.window_opens_links = false;
  ContextMenuFacts misspelt_selected = misspelt;
  misspelt_selected.has_selection = true;

  const MenuCase cases[] = {
      {"page text", {}, {"Выделить всё"}},
      {"selected page text", selected, {"Копировать", "Выделить всё"}},
      {"empty text field", text_field(), {"Вставить", "Выделить всё"}},
      {"selection in a text field", field_selected, {"Вырезать", "Копировать", "Вставить", "Выделить всё"}},
      {"misspelt word",
       misspelt,
       {"привет -> привет", "превед -> превед", "Добавить в словарь", "—", "Вставить", "Выделить всё"}},
      {"misspelt word without guesses", misspelt_no_guess, {"Добавить в словарь", "—", "Вставить", "Выделить всё"}},
      {"misspelt word, selected",
       misspelt_selected,
       {"привет -> привет", "превед -> превед", "Добавить в словарь", "—", "Вырезать", "Копировать", "Вставить",
        "Выделить всё"}},
      {"misspelt word outside a field", misspelt_read_only, {"Выделить всё"}},
      {"link", link, {"Открыть ссылку в браузере -> https://example.org/a?b=1", "Копировать адрес ссылки"}},
      {"mail link", mail, {"Открыть ссылку в браузере -> mailto:user@example.org", "Копировать адрес ссылки"}},
      {"script link", script_link, {"Копировать адрес ссылки"}},
      {"link in a window without the browser", link_elsewhere, {"Копировать адрес ссылки"}},
      {"file link", file_link, {"Копировать адрес ссылки"}},
      {"image",
       image,
       {"Копировать изображение", "Сохранить изображение как… -> http://127.0.0.1:47810/cat.png",
        "Копировать адрес изображения"}},
      {"image in a link",
       linked_image,
       {"Открыть ссылку в браузере -> https://example.org/full", "Копировать адрес ссылки", "—",
        "Копировать изображение", "Сохранить изображение как… -> http://127.0.0.1:47810/cat.png",
        "Копировать адрес изображения"}},
      {"selected link text",
       selected_link,
       {"Открыть ссылку в браузере -> https://example.org/a?b=1", "Копировать адрес ссылки", "—", "Копировать",
        "Выделить всё"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.facts), c.items) << c.place;
}

TEST(ContextMenu, EveryTextIsRussianAndNoBrowserItemAppears) {
  ContextMenuFacts everything = text_field();
  everything.has_selection = true;
  everything.misspelled = true;
  everything.suggestions = {"hello"};
  everything.link_url = "https://example.org/";
  everything.image_url = "https://example.org/i.png";
  for (const auto& item : context_menu_items(everything)) {
    if (item.action == A::separator || item.action == A::replace_with_suggestion) continue;
    bool cyrillic = false;
    for (std::size_t i = 0; i + 1 < item.text.size(); ++i) {
      const auto lead = static_cast<unsigned char>(item.text[i]);
      if (lead == 0xD0 || lead == 0xD1) cyrillic = true;
      EXPECT_FALSE((lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z')) << item.text;
    }
    EXPECT_TRUE(cyrillic) << item.text;
  }
}

TEST(ContextMenu, OnlyWebAndMailAddressesGoToTheDesktop) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/", true}, {"http://127.0.0.1:8080/x", true},       {"mailto:a@b.c", true},
      {"HTTPS://EXAMPLE.ORG", true},  {"javascript:void(0)", false},           {"file:///etc/passwd", false},
      {"data:text/html,x", false},    {"obrin://localhost/index.html", false}, {"", false},
      {"not a url", false},           {"ftp://example.org/", false},
  };
  for (const auto& [address, opens] : cases) EXPECT_EQ(opens_in_browser(address), opens) << address;
}

}  // namespace
}  // namespace obrin
