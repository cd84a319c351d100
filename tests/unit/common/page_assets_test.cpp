// The program's own pages as the executable carries them: each draws with its look already in
// it (no second request before the page shows), and the pages that look alike have one look.
#include "common/page_assets.h"

#include <gtest/gtest.h>

#include <string>

namespace obrin {
namespace {

TEST(PageAssets, ThePagesCarryTheirSharedLookInline) {
  const auto look = find_page_asset("look.css");
  ASSERT_TRUE(look);
  ASSERT_NE(look->content.find("#retry"), std::string_view::npos);
  for (const char* name : {"index.html", "trouble.html"}) {
    SCOPED_TRACE(name);
    const auto page = find_page_asset(name);
    ASSERT_TRUE(page);
    const std::string inline_look = "<style>\n" + std::string(look->content) + "</style>";
    EXPECT_NE(page->content.find(inline_look), std::string_view::npos) << "the look put into the page";
    EXPECT_EQ(page->content.find("look.css"), std::string_view::npos) << "nothing left to fetch";
  }
}

}  // namespace
}  // namespace obrin
