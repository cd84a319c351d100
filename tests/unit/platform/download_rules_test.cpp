// Who may download, the name a file is saved under, and the disk's margin.
#include "platform/download_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace obrin {
namespace {

constexpr const char* CHAT = "https://chat.example";
using std::chrono::seconds;

struct RequestCase {
  const char* what;
  const char* requester;
  bool top_document;
  bool gesture;
  const char* chat_origin;
  DownloadVerdict verdict;
};

TEST(DownloadRule, OnlyTheChatsTopDocumentDownloads) {
  const RequestCase cases[] = {
      {"the chat's save button", CHAT, true, true, CHAT, DownloadVerdict::allowed},
      {"the chat's export that no click started", CHAT, true, false, CHAT, DownloadVerdict::allowed},
      {"a frame of another site, clicked", "https://player.example", false, true, CHAT, DownloadVerdict::refused_frame},
      {"a frame of another site, by itself", "https://player.example", false, false, CHAT,
       DownloadVerdict::refused_frame},
      {"a frame whose origin is unknown", "", false, true, CHAT, DownloadVerdict::refused_frame},
      {"a frame of the chat's own origin", CHAT, false, true, CHAT, DownloadVerdict::refused_frame},
      {"another site in the top document", "https://other.example", true, true, CHAT, DownloadVerdict::refused_origin},
      {"the chat under another scheme", "http://chat.example", true, true, CHAT, DownloadVerdict::refused_origin},
      {"the chat on another port", "https://chat.example:8443", true, true, CHAT, DownloadVerdict::refused_origin},
      {"an opaque document", "null", true, true, CHAT, DownloadVerdict::refused_origin},
      {"an opaque chat origin matches nothing", "null", true, true, "null", DownloadVerdict::refused_origin},
      {"a window where none may download", CHAT, true, true, "", DownloadVerdict::refused_origin},
      {"an unknown requester", "", true, true, CHAT, DownloadVerdict::refused_origin},
  };
  for (const auto& c : cases) {
    UnaskedDownloads unasked;
    const DownloadRequest request{c.requester, c.top_document, c.gesture, DownloadClock::time_point{}};
    EXPECT_EQ(decide_download(request, c.chat_origin, unasked), c.verdict) << c.what;
  }
}

TEST(DownloadRule, ARowThatNoClickStartedStopsAfterTheFirst) {
  struct Step {
    int at_s;
    bool gesture;
    DownloadVerdict verdict;
  };
  const Step steps[] = {
      {0, false, DownloadVerdict::allowed},
      {1, false, DownloadVerdict::refused_unasked_burst},
      {2, false, DownloadVerdict::refused_unasked_burst},
      {3, true, DownloadVerdict::allowed},  // the user's click is always heard
      {4, true, DownloadVerdict::allowed},
      // refused tries keep the row going: quiet counts from the latest
      {11, false, DownloadVerdict::refused_unasked_burst},
      {21, false, DownloadVerdict::allowed},
      {22, false, DownloadVerdict::refused_unasked_burst},
  };
  UnaskedDownloads unasked;
  const auto start = DownloadClock::time_point{} + std::chrono::hours(1);
  for (const auto& step : steps) {
    const DownloadRequest request{CHAT, true, step.gesture, start + seconds(step.at_s)};
    EXPECT_EQ(decide_download(request, CHAT, unasked), step.verdict) << "at " << step.at_s << " s";
  }
}

TEST(DownloadRule, RefusedFramesDoNotUseUpTheChatsOwnDownload) {
  UnaskedDownloads unasked;
  const auto at = DownloadClock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(decide_download({"https://ads.example", false, false, at}, CHAT, unasked),
              DownloadVerdict::refused_frame);
  EXPECT_EQ(decide_download({CHAT, true, false, at}, CHAT, unasked), DownloadVerdict::allowed);
}

TEST(DownloadName, HostileNamesAreCleaned) {
  const std::string long_stem(300, 'a');
  const std::string long_russian = std::string(150, 'x') + std::string(40, ' ') + "отчёт-отчёт-отчёт-отчёт.pdf";
  const struct {
    std::string offered, saved;
  } cases[] = {
      {"notes.txt", "notes.txt"},
      {"Отчёт за март.pdf", "Отчёт за март.pdf"},
      // no way out of the folder
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"a/b/", "файл"},
      {"..", "файл"},
      // hidden names, and names a file manager would trim
      {".profile", "profile"},
      {"...  .config", "config"},
      {"report.pdf. . ", "report.pdf"},
      // control characters, characters no system allows, and markup for a notification
      {std::string("a\nb\rc\td\0e", 9) + ".txt", "a_b_c_d_e.txt"},
      {"x\x1b[31mred.txt", "x_[31mred.txt"},
      {"<b>big<b>.txt", "_b_big_b_.txt"},
      {"<a href=x>/evil.txt", "evil.txt"},
      {"what?*:|\".txt", "what_____.txt"},
      // names that read differently from what they are
      {"photo\u202Egnp.exe", "photo_gnp.exe"},
      {"a\u2066b\u200Fc.txt", "a_b_c.txt"},
      {"\xc2\x85next.txt", "_next.txt"},  // C1 "next line"
      // broken UTF-8 becomes visible, byte by byte
      {"caf\xe9.txt", "caf_.txt"},
      {"\xed\xa0\x80x.txt", "___x.txt"},     // an encoded surrogate
      {"\xc0\xafslash.txt", "__slash.txt"},  // an overlong "/"
      // devices on the other system
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1.log", "_com1.log"},
      {"console.txt", "console.txt"},
      {"COM0", "_COM0"},
      {"lpt0.txt", "_lpt0.txt"},
      {"COM\u00B9.txt", "_COM\u00B9.txt"},  // the superscript digits count as digits there
      {"lpt\u00B2", "_lpt\u00B2"},
      {"Com\u00B3.tar.gz", "_Com\u00B3.tar.gz"},
      {"COM\u2074.txt", "COM\u2074.txt"},  // but only those three
      {"COM10.txt", "COM10.txt"},
      // nothing left
      {"", "файл"},
      {"   ", "файл"},
      // too long: cut between characters, the extension kept
      {long_stem + ".txt", std::string(MAX_DOWNLOAD_NAME_BYTES - 4, 'a') + ".txt"},
      {long_stem, std::string(MAX_DOWNLOAD_NAME_BYTES, 'a')},
      {std::string(150, 'x') + std::string(40, ' ') + std::string(30, 'y') + ".pdf",
       std::string(150, 'x') + std::string(40, ' ') + std::string(6, 'y') + ".pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_download_name(c.offered), c.saved) << c.offered;

  // Russian letters are two bytes each: the cut never splits one, and the result stays valid.
  std::string letters;
  for (int i = 0; i < 150; ++i) letters += "ж";
  const std::string cleaned = clean_download_name(letters + ".txt");
  EXPECT_LE(cleaned.size(), MAX_DOWNLOAD_NAME_BYTES);
  EXPECT_EQ(cleaned, letters.substr(0, 196) + ".txt");
  EXPECT_LE(clean_download_name(long_russian).size(), MAX_DOWNLOAD_NAME_BYTES);
}

TEST(DownloadName, TakenNamesAreNumberedBeforeTheExtension) {
  const struct {
    const char* name;
    unsigned n;
    const char* choice;
  } cases[] = {
      {"notes.txt", 0, "notes.txt"}, {"notes.txt", 1, "notes (1).txt"}, {"notes.txt", 12, "notes (12).txt"},
      {"README", 2, "README (2)"},   {"a.tar.gz", 1, "a.tar (1).gz"},   {"файл", 3, "файл (3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_download_name(c.name, c.n), c.choice) << c.name << " " << c.n;
}

TEST(DownloadName, TheTransferIsWrittenUnderAHiddenNameOfItsOwn) {
  EXPECT_EQ(partial_download_name("notes.txt", 0), ".notes.txt.obrin-part");
  EXPECT_EQ(partial_download_name("notes.txt", 2), ".notes.txt.2.obrin-part");
  // A name at the system's limit: the hidden one is cut between characters to fit beside it.
  std::string longest;
  while (longest.size() < 250) longest += "ж";
  const std::string hidden = partial_download_name(longest + ".png", 12);
  EXPECT_LE(hidden.size(), MAX_FILE_NAME_BYTES);
  EXPECT_TRUE(hidden.ends_with("ж.12.obrin-part")) << hidden;
  EXPECT_NE(hidden, partial_download_name(longest + ".png", 13));
  // A cleaned name never starts with a dot, so no partial name is a name a download could get.
  EXPECT_NE(clean_download_name(partial_download_name("notes.txt", 0)), partial_download_name("notes.txt", 0));
}

TEST(DownloadSpace, TheDiskKeepsItsMargin) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  const struct {
    std::uint64_t free_bytes;
    std::optional<std::uint64_t> still_to_come;
    bool leaves;
  } cases[] = {
      {10'000 * MiB, 100 * MiB, true},
      {DOWNLOAD_DISK_MARGIN_BYTES + 100 * MiB, 100 * MiB, true},
      {DOWNLOAD_DISK_MARGIN_BYTES + 100 * MiB, 100 * MiB + 1, false},
      {50 * MiB, 100 * MiB, false},                      // more than is free at all
      {DOWNLOAD_DISK_MARGIN_BYTES, std::nullopt, true},  // length unknown: what is free now
      {DOWNLOAD_DISK_MARGIN_BYTES - 1, std::nullopt, false},
      {DOWNLOAD_DISK_MARGIN_BYTES - 1, 0, false},
      {0, std::nullopt, false},
      {UINT64_MAX, UINT64_MAX, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_leaves_margin(c.free_bytes, c.still_to_come), c.leaves)
        << c.free_bytes << " free, " << c.still_to_come.value_or(0) << " to come";
}

// The progress beside the icon: only downloads that have run a moment and announced their size;
// more than announced never shows more than all.
TEST(DownloadProgress, CountsOnlyDownloadsThatRunAWhileWithAKnownSize) {
  const auto now = DownloadClock::now();
  const auto old = now - seconds(5);
  const struct {
    const char* what;
    std::vector<DownloadProgressPart> parts;
    std::optional<double> progress;
  } cases[] = {
      {"none", {}, std::nullopt},
      {"just started", {{50, 100, now}}, std::nullopt},
      {"size unknown", {{50, std::nullopt, old}}, std::nullopt},
      {"size announced as nothing", {{50, 0, old}}, std::nullopt},
      {"half of one", {{50, 100, old}}, 0.5},
      {"two together", {{50, 100, old}, {300, 300, old}}, 0.875},
      {"the young one left out", {{50, 100, old}, {0, 900, now}}, 0.5},
      {"more than announced", {{150, 100, old}}, 1.0},
  };
  for (const auto& c : cases) EXPECT_EQ(downloads_progress(c.parts, now), c.progress) << c.what;
}

TEST(DownloadTexts, TheUserReadsRussian) {
  EXPECT_EQ(download_saved_text("notes (1).txt"), "Файл сохранён: notes (1).txt");
  EXPECT_EQ(download_failed_text("report.pdf", DOWNLOAD_REASON_NO_SPACE),
            "Не удалось сохранить файл report.pdf: на диске осталось слишком мало места");
}

}  // namespace
}  // namespace obrin
