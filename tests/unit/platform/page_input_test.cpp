// What a paste or a drop hands the page: which clipboard image, which dropped files, under which
// names and types.
#include "platform/page_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obrin {
namespace {

TEST(PageInput, APasteHandsOverTheImageTypeABrowserWouldPick) {
  struct Case {
    std::vector<std::string> offers;
    std::optional<std::string> picked;
  };
  const Case cases[] = {
      {{"TARGETS", "image/png"}, "image/png"},
      // a picture copied from a web page: its address and markup beside the image
      {{"TIMESTAMP", "text/uri-list", "text/html", "image/jpeg", "image/png", "image/bmp"}, "image/png"},
      {{"image/bmp", "image/jpeg"}, "image/jpeg"},
      {{"image/gif"}, "image/gif"},
      {{"UTF8_STRING", "text/plain"}, std::nullopt},
      {{"image/x-icon", "image/tiff"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pasted_image_type(c.offers), c.picked) << ::testing::PrintToString(c.offers);

  EXPECT_EQ(pasted_image_file("image/png").name, "image.png");
  EXPECT_EQ(pasted_image_file("image/jpeg").name, "image.jpg");
  EXPECT_EQ(pasted_image_file("image/jpeg").type, "image/jpeg");
}

TEST(PageInput, ADropHandsOverThisMachinesFilesOnly) {
  struct Case {
    const char* uri_list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/u/a.txt\r\nfile:///home/u/b.png\r\n", {"/home/u/a.txt", "/home/u/b.png"}},
      {"file:///home/u/%D0%BE%D1%82%D1%87%D1%91%D1%82%20%D0%B7%D0%B0%20%D0%B3%D0%BE%D0%B4.txt",
       {"/home/u/отчёт за год.txt"}},
      {"file://localhost/tmp/x", {"/tmp/x"}},
      {"FILE:///tmp/x\n", {"/tmp/x"}},
      // comments, blank lines, stray spaces, a last line without its end
      {"# from the file manager\r\n\r\n  file:///tmp/a  \r\nfile:///tmp/b", {"/tmp/a", "/tmp/b"}},
      // web addresses, other machines' files, relative and broken ones are no files of ours
      {"https://example.org/a.txt\nfile://server/share/a.txt\nfile:relative\nfile:///tmp/%zz\nfile:///tmp/%4", {}},
      // a NUL would cut the path short to another file
      {"file:///tmp/a%00.txt", {}},
      // a query or fragment is not part of a file's name
      {"file:///tmp/a.txt?x=1\nfile:///tmp/b.txt#c", {}},
      // a folder's own address and dot segments
      {"file:///\nfile:///tmp/../etc/hosts", {"/etc/hosts"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& path : dropped_file_paths(c.uri_list)) got.push_back(path.string());
    EXPECT_EQ(got, c.paths) << c.uri_list;
  }
}

TEST(PageInput, DroppedFilesAreAnnouncedWithTheTypeOfTheirName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/photo.PNG", "image/png"},
      {"/a/photo.jpeg", "image/jpeg"},
      {"/a/voice.ogg", "audio/ogg"},
      {"/a/clip.mp4", "video/mp4"},
      {"/a/notes.txt", "text/plain"},
      {"/a/archive.tar.zst", ""},
      {"/a/README", ""},
      {"/a/.hidden", ""},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(dropped_file_type(path), type) << path;
}

}  // namespace
}  // namespace obrin
