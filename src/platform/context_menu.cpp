#include "platform/context_menu.h"

#include "platform/download_rules.h"
#include "url/url.h"

namespace obrin {

bool opens_in_browser(const std::string& address) {
  auto parsed = url::parse_url(address);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "mailto");
}

std::string proposed_image_name(const std::string& image_url) {
  auto parsed = url::parse_url(image_url);
  // A data: or blob: address names no file.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return DEFAULT_IMAGE_NAME;
  const std::string path = parsed->pathname();
  const std::string name = url::percent_decode(path.substr(path.rfind('/') + 1));
  // The page's text: cleaned as a download's name, which also goes to the same folder.
  const std::string cleaned = clean_download_name(name);
  return cleaned == DEFAULT_DOWNLOAD_NAME ? DEFAULT_IMAGE_NAME : cleaned;
}

std::vector<ContextMenuItem> context_menu_items(const ContextMenuFacts& facts) {
  std::vector<std::vector<ContextMenuItem>> groups;

  // The guesses only where they can replace the word: in the field being written.
  if (facts.editable && facts.misspelled) {
    std::vector<ContextMenuItem> spelling;
    for (const auto& guess : facts.suggestions)
      if (!guess.empty()) spelling.push_back({ContextMenuAction::replace_with_suggestion, guess, guess});
    spelling.push_back({ContextMenuAction::add_to_dictionary, "Добавить в словарь", ""});
    groups.push_back(std::move(spelling));
  }

  if (!facts.link_url.empty()) {
    std::vector<ContextMenuItem> link;
    // A link of another kind (javascript:, file:, data:) is never handed to the desktop.
    if (facts.window_opens_links && opens_in_browser(facts.link_url))
      link.push_back({ContextMenuAction::open_link_in_browser, "Открыть ссылку в браузере", facts.link_url});
    link.push_back({ContextMenuAction::copy_link_address, "Копировать адрес ссылки", ""});
    groups.push_back(std::move(link));
  }

  if (!facts.image_url.empty()) {
    groups.push_back({
        {ContextMenuAction::copy_image, "Копировать изображение", ""},
        {ContextMenuAction::save_image_as, "Сохранить изображение как…", facts.image_url},
        {ContextMenuAction::copy_image_address, "Копировать адрес изображения", ""},
    });
  }

  std::vector<ContextMenuItem> text;
  if (facts.editable && facts.has_selection) text.push_back({ContextMenuAction::cut, "Вырезать", ""});
  if (facts.has_selection) text.push_back({ContextMenuAction::copy, "Копировать", ""});
  if (facts.editable) text.push_back({ContextMenuAction::paste, "Вставить", ""});
  // Over a link or an image without a selection, selecting the whole page is not what was meant.
  if (facts.editable || facts.has_selection || (facts.link_url.empty() && facts.image_url.empty()))
    text.push_back({ContextMenuAction::select_all, "Выделить всё", ""});
  if (!text.empty()) groups.push_back(std::move(text));

  std::vector<ContextMenuItem> items;
  for (auto& group : groups) {
    if (!items.empty()) items.push_back({ContextMenuAction::separator, "", ""});
    for (auto& item : group) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace obrin
