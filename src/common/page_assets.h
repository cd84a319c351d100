// The page assets and icons carried inside the executable (the files of ui/ and icons/).
#pragma once

#include <optional>
#include <string_view>

namespace obrin {

struct PageAsset {
  std::string_view content;
  std::string_view mime_type;
};

// The asset of that file name ("index.html", "update.html", "bridge.js"), or none.
std::optional<PageAsset> find_page_asset(std::string_view name);

// The program's icons (the files of icons/: "128x128.png" and so on), or none.
std::optional<PageAsset> find_icon_asset(std::string_view name);

}  // namespace obrin
