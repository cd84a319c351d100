// The context menu's items over each kind of place: what the user reads, in what order, and
// what each item does.
#include "platform/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/download_rules.h"

namespace obrin {
namespace {

using A = ContextMenuAction;

// An item written as "text" or, for those that carry one, "text -> argument"; "—" a separator.
std::vector<std::string> shown(const ContextMenuFacts& facts) {
  // Lines keep the order of the menu's items, so comparing two lists checks order and count as
  // well as wording.
  std::vector<std::string> lines;
  for (const auto& item : context_menu_items(facts)) {
    // A separator is recognised by its action alone; whatever text or argument it holds never
    // reaches the expected lists.
    if (item.action == A::separator) {
      lines.push_back("—");
      continue;
    }
    // The argument is shown only when it is not empty, so a row also pins which items carry one: a
    // suggestion reads "привет -> привет", while "Копировать адрес ссылки" stands alone.
    lines.push_back(item.argument.empty() ? item.text : item.text + " -> " + item.argument);
  }
  return lines;
}

// The place only labels a failure. The items are the complete expected menu, so an extra item
// fails the case just as a lost one does.
struct MenuCase {
  const char* place;
  ContextMenuFacts facts;
  std::vector<std::string> items;
};

// Only editable differs from the default facts, which on their own give just "Выделить всё".
// Callers change the returned copy freely.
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
  // With no suggestions the dictionary item must still come, with its separator before the editing
  // items.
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
  // The copy keeps the image's address, so both groups apply: the link's items, a separator, then
  // the image's.
  ContextMenuFacts linked_image = image;
  linked_image.link_url = "https://example.org/full";
  // A link alone offers no "Выделить всё"; adding the selection brings a separator, "Копировать"
  // and "Выделить всё" after the link's items.
  ContextMenuFacts selected_link = link;
  selected_link.has_selection = true;
  // The link case never sets window_opens_links yet expects the browser item, so these rows also
  // rely on the flag being true by default.
  ContextMenuFacts link_elsewhere = link;  // a window that hands no link to the browser
  link_elsewhere.window_opens_links = false;
  // Copied after the suggestions are filled in, so it is still an editable misspelt field; the
  // selection adds cutting and copying ahead of pasting.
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
  // A Latin suggestion on purpose: it would fail the letter check below if suggestions were not
  // skipped there.
  everything.suggestions = {"hello"};
  everything.link_url = "https://example.org/";
  everything.image_url = "https://example.org/i.png";
  for (const auto& item : context_menu_items(everything)) {
    // Suggestions are words offered for the user's own text, and a separator is not read as text,
    // so neither has to be Russian.
    if (item.action == A::separator || item.action == A::replace_with_suggestion) continue;
    bool cyrillic = false;
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty text. An empty
    // text skips the loop and then fails the Cyrillic check.
    for (std::size_t i = 0; i + 1 < item.text.size(); ++i) {
      // Where char is signed, the byte 0xD0 would be negative and never equal 0xD0 without this
      // cast.
      const auto lead = static_cast<unsigned char>(item.text[i]);
      // In UTF-8 the Russian letters start with 0xD0 or 0xD1: "В" is D0 92. Continuation bytes lie
      // in 80 to BF, so they match neither this test nor the Latin ranges.
      if (lead == 0xD0 || lead == 0xD1) cyrillic = true;
      EXPECT_FALSE((lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z')) << item.text;
    }
    EXPECT_TRUE(cyrillic) << item.text;
  }
}

TEST(ContextMenu, OnlyWebAndMailAddressesGoToTheDesktop) {
  // Only http, https and mailto pass, in capitals too; an empty address or one without a scheme is
  // refused. The javascript and file rows agree with the menu test above, where such links offer
  // only copying.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/", true}, {"http://127.0.0.1:8080/x", true},       {"mailto:a@b.c", true},
      {"HTTPS://EXAMPLE.ORG", true},  {"javascript:void(0)", false},           {"file:///etc/passwd", false},
      {"data:text/html,x", false},    {"obrin://localhost/index.html", false}, {"", false},
      {"not a url", false},           {"ftp://example.org/", false},
  };
  for (const auto& [address, opens] : cases) EXPECT_EQ(opens_in_browser(address), opens) << address;
}

// The save dialog's first guess comes from the page (its image's address): it is a name the
// program would save a download under, whatever the address holds.
TEST(ContextMenu, TheImagesProposedNameIsACleanFileName) {
  // Longer than a name may be: the expected result keeps MAX_DOWNLOAD_NAME_BYTES - 4 letters,
  // leaving exactly four bytes for ".png".
  const std::string long_stem(300, 'a');
  // The rows fix an order of steps: the query and fragment go, escapes are decoded, and only then
  // is the last part taken, so "a%2F..%2F..%2Fnotes.png" gives "notes.png". A valid but forbidden
  // character becomes one "_" however many bytes it has (%E2%80%AE), as does the single broken
  // byte %E9. When no name is left, "изображение.png" stands in.
  const struct {
    const char* what;
    std::string image_url;
    std::string proposed;
  } cases[] = {
      {"the path's last part", "https://chat.example/files/photo.png?size=2#top", "photo.png"},
      {"decoded", "https://cdn.example/%D1%84%D0%BE%D1%82%D0%BE%20%E2%84%961.jpg", "фото №1.jpg"},
      {"a direction override that turns the extension round", "https://cdn.example/photo%E2%80%AEgnp.exe",
       "photo_gnp.exe"},
      {"control characters", "https://cdn.example/a%0Ab%1B%7Fc.png", "a_b__c.png"},
      {"a name that hides itself", "https://cdn.example/.hidden.png", "hidden.png"},
      {"a name the system would refuse: too long", "https://cdn.example/" + long_stem + ".png",
       std::string(MAX_DOWNLOAD_NAME_BYTES - 4, 'a') + ".png"},
      {"a device on the other system", "https://cdn.example/con.png", "_con.png"},
      {"an encoded way out of the folder", "https://cdn.example/a%2F..%2F..%2Fnotes.png", "notes.png"},
      {"broken UTF-8", "https://cdn.example/caf%E9.png", "caf_.png"},
      {"only dots", "https://cdn.example/%2E%2E", "изображение.png"},
      {"no name at all", "https://cdn.example/images/", "изображение.png"},
      {"a data address", "data:image/png;base64,iVBORw0KGgo/AAAA.exe", "изображение.png"},
      {"a blob address", "blob:https://chat.example/3f1c-77aa", "изображение.png"},
      {"not an address", "%%%", "изображение.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_image_name(c.image_url), c.proposed) << c.what;
}

}  // namespace
}  // namespace obrin
