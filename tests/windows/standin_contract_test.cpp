// What the chat's content may ask of obrin.exe, one table of cases per rule
// (tests/contract/content/, driven on Linux by the end-to-end runner): each row fired here as the
// web view runtime would fire its event, with the row's facts, through the stand-in runtime, and
// the program's answer read from the stand-in's record and the address recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "standin_harness.h"

namespace obrin::windows {
namespace {

using namespace std::chrono_literals;
using namespace test;

using Row = std::map<std::string, std::string>;

struct TableRow {
  std::string table;
  std::size_t number = 0;
  Row fields;
  const std::string& operator[](const std::string& column) const {
    static const std::string none;
    auto found = fields.find(column);
    return found == fields.end() ? none : found->second;
  }
};

// A failure names the row.
void PrintTo(const TableRow& row, std::ostream* out) { *out << row.table << ": " << row["case"]; }

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

// The table's rows; the first line that is not a comment names the columns. A row with too many
// or too few fields is a fault of the table, shown as one row that fails.
std::vector<TableRow> read_table(const std::string& name) {
  std::ifstream file(build_machine_path(std::string(OBRIN_CONTENT_TABLES) + "/" + name));
  std::vector<TableRow> rows;
  std::vector<std::string> header;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto fields = split(line, "\t");
    if (header.empty()) {
      header = fields;
      continue;
    }
    TableRow row{name, rows.size() + 1, {}};
    if (fields.size() != header.size()) {
      row.fields["case"] = "row " + std::to_string(row.number) + " has the wrong number of fields";
      row.fields["windows"] = "run";
      row.fields["broken"] = "1";
    } else {
      for (std::size_t i = 0; i < header.size(); ++i) row.fields[header[i]] = fields[i];
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty())
    rows.push_back({name, 0, {{"case", "the table could not be read"}, {"windows", "run"}, {"broken", "1"}}});
  return rows;
}

std::vector<std::string> list_of(const std::string& field, const std::string& separator = " ") {
  if (field == "-") return {};
  return split(field, separator);
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The row's name as a test name.
std::string test_name(const ::testing::TestParamInfo<TableRow>& info) {
  std::string name = std::to_string(info.param.number) + "_";
  for (unsigned char c : info.param["case"]) name += std::isalnum(c) ? static_cast<char>(c) : '_';
  return name;
}

// The row's sites under Wine.
constexpr const char* CHAT = "https://chat.example";
std::string origin_address(const std::string& origin) { return origin == "chat" ? CHAT : "https://other.example"; }

class ContentContract : public ProgramSuite<::testing::TestWithParam<TableRow>> {
 protected:
  void SetUp() override {
    clear_the_users_traces();
    if (GetParam().fields.count("broken")) FAIL() << GetParam().table << ": " << GetParam()["case"];
    if (GetParam()["windows"] != "run") GTEST_SKIP() << GetParam()["windows"];
  }
  void TearDown() override { clear_the_users_traces(); }

  // The program on the chat's page, under a folder of the row's own.
  void start() {
    const auto& row = GetParam();
    folder_ =
        std::make_unique<StandInFolder>(row.table.substr(0, row.table.find('.')) + "-" + std::to_string(row.number));
    auto started = start_with_main_window(*folder_, L"--server=https://chat.example/");
    program_ = std::move(started.program);
    ASSERT_TRUE(program_ && program_->started());
    ASSERT_NE(started.main, nullptr);
    pid_ = started.pid;
    id_ = started.id;
    ASSERT_EQ(fire(pid_, {"navigation", id_, "https://chat.example/channels/1"}), 1);
  }

  void quit() {
    choose(tray_window_of(pid_), TrayItem::quit);
    EXPECT_EQ(program_->wait(60000), std::optional<DWORD>(0));
  }

  // The addresses the system's handler was given, sorted (each comes from a process of its own).
  std::vector<std::string> opened() const {
    std::vector<std::string> heard;
    for (const auto& line : folder_->records())
      if (line.size() == 2 && line[0] == "opened") heard.push_back(line[1]);
    std::sort(heard.begin(), heard.end());
    return heard;
  }

  // The balloons as the user reads them, in order: {title, text}. A balloon without a body shows
  // its title as its text.
  std::vector<Record> balloons() const {
    std::vector<Record> found;
    for (const auto& line : folder_->records())
      if (line.size() >= 9 && line[0] == "notify-icon" && line[4] == "balloon")
        found.push_back(line[5].empty() ? Record{line[6], ""} : Record{line[5], line[6]});
    return found;
  }

  std::unique_ptr<StandInFolder> folder_;
  std::unique_ptr<Program> program_;
  DWORD pid_ = 0;
  std::string id_;
};

// New windows: IsUserInitiated for the first window of each act that the user started (the
// runtime spends the page's activation on it), for none of a page's own.
class NewWindows : public ContentContract {};
TEST_P(NewWindows, HandToTheSystemOnlyWhatTheRuleLetsThrough) {
  const auto& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  const int acts = std::stoi(row["acts"]), opens = std::stoi(row["opens"]);
  for (int act = 1; act <= acts; ++act)
    for (int i = 0; i < opens; ++i) {
      const std::string address =
          replaced(replaced(row["url"], "{act}", std::to_string(act)), "{i}", std::to_string(i));
      const bool user = row["gesture"] != "no" && i == 0;
      EXPECT_EQ(fire(pid_, {"new-window", id_, address, user ? "1" : "0"}), 2)
          << address << ": the page gets no window";
    }
  auto expected = list_of(row["expect"]);
  constexpr std::size_t PER_MINUTE = 5;
  if (expected.size() < PER_MINUTE) {
    // The user's next act: everything before it has been handed on by the time it is.
    const std::string sentinel = "https://example.org/sentinel";
    EXPECT_EQ(fire(pid_, {"new-window", id_, sentinel, "1"}), 2);
    EXPECT_TRUE(wait_until([&] { return folder_->count({"opened", sentinel}) == 1; }));
    expected.push_back(sentinel);
  } else {
    EXPECT_TRUE(wait_until([&] { return opened().size() >= expected.size(); }));
  }
  quit();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened(), expected);
}
INSTANTIATE_TEST_SUITE_P(Table, NewWindows, ::testing::ValuesIn(read_table("new_windows.tsv")), test_name);

// A move of the whole page: the runtime tells only the address and the user's part.
class TopNavigation : public ContentContract {};
TEST_P(TopNavigation, TheChatPageStaysOrMovesAsTheRuleSays) {
  const auto& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string target = row["target"].starts_with("chat:") ? CHAT + row["target"].substr(5) : row["target"];
  EXPECT_EQ(fire(pid_, {"navigation", id_, target}), row["expect"] == "moves" ? 1 : 2) << target;
  quit();
}
INSTANTIATE_TEST_SUITE_P(Table, TopNavigation, ::testing::ValuesIn(read_table("top_navigation.tsv")), test_name);

class Printing : public ContentContract {};
TEST_P(Printing, ThePrintDialogOnlyForTheChatsOwnAsk) { FAIL() << "no event to fire for this row"; }
INSTANTIATE_TEST_SUITE_P(Table, Printing, ::testing::ValuesIn(read_table("printing.tsv")), test_name);

// HTTP authentication: the window shows one page, a request asks.
class Authentication : public ContentContract {};
TEST_P(Authentication, AskedOnlyForTheChatsOwnTopDocument) {
  const auto& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  const std::map<std::string, std::string> shown_pages = {{"chat", "https://chat.example/app"},
                                                          {"other", "https://other.example/"},
                                                          {"own", "obrin://localhost/index.html"}};
  const std::string shown = shown_pages.at(row["shown"]);
  std::string asked;
  if (row["for"] == "top")
    asked = row["asker"] == "chat-port" ? "https://chat.example:8443/app" : shown;
  else if (row["for"] == "frame")
    asked = origin_address(row["asker"]) + "/frame";
  else
    asked = origin_address(row["asker"]) + "/api/avatar.png";
  fire(pid_, {"navigation", id_, shown});
  EXPECT_EQ(fire(pid_, {"basic-authentication", id_, asked}), row["expect"] == "dialog" ? 1 : 2)
      << shown << " shown, " << asked << " asks";
  quit();
}
INSTANTIATE_TEST_SUITE_P(Table, Authentication, ::testing::ValuesIn(read_table("authentication.tsv")), test_name);

// A permission: the runtime tells the frame that asks, on the chat's page.
class Permissions : public ContentContract {};
TEST_P(Permissions, JudgedByTheFrameThatAsksAndNeverKept) {
  const auto& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  const std::map<std::string, int> kinds = {
      {"microphone", 1}, {"camera", 2}, {"notifications", 4}, {"clipboard-read", 6}};
  const std::map<std::string, std::string> frames = {
      {"chat", row["frame"] == "top" ? "https://chat.example/channels/1" : "https://chat.example/call"},
      {"other", "https://other.example/player"},
      {"chat-port", "https://chat.example:8443/"},
      {"chat-http", "http://chat.example/"},
      {"opaque", "null"}};
  const std::string frame = frames.at(row["origin"]);
  // The runtime's states: 0 its default, 1 allowed.
  EXPECT_EQ(fire(pid_, {"permission", id_, std::to_string(kinds.at(row["kind"])), frame}),
            row["expect"] == "granted" ? 11 : 10)
      << frame;
  const auto records = folder_->records();
  const auto last = std::find_if(records.rbegin(), records.rend(),
                                 [](const Record& line) { return !line.empty() && line[0] == "permission"; });
  ASSERT_NE(last, records.rend());
  ASSERT_EQ(last->size(), 6u);
  EXPECT_EQ((*last)[5], "not-saved") << "nothing kept in the profile";
  quit();
}
INSTANTIATE_TEST_SUITE_P(Table, Permissions, ::testing::ValuesIn(read_table("permissions.tsv")), test_name);

// The page's notifications: the program's balloons for the chat's, the runtime's for the rest.
class Notifications : public ContentContract {};
TEST_P(Notifications, OnlyTheChatsInPlainTextAndAFloodFolded) {
  const auto& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(folder_->wait_for({"handler", id_, "add_NotificationReceived"}));
  ASSERT_TRUE(wait_until([&] {
    for (const auto& line : folder_->records())
      if (line.size() >= 3 && line[0] == "notify-icon" && line[1] == "add" && line.back() == "1") return true;
    return false;
  })) << "the tray icon shown";
  const bool chat = row["origin"] == "chat";
  const int count = std::stoi(row["count"]);
  for (int n = 1; n <= count; ++n) {
    const std::string title = replaced(row["title"], "{n}", std::to_string(n));
    EXPECT_EQ(
        fire(pid_, {"notification", id_, origin_address(row["origin"]), title, row["body"], "n" + std::to_string(n)}),
        chat ? 1 : 2)
        << title;
  }
  auto expected = list_of(row["expect_shown"], " | ");
  if (expected.empty()) {
    // The chat's own after it: the row's are judged by then.
    EXPECT_EQ(fire(pid_, {"notification", id_, CHAT, "Проверка", "", "sentinel"}), 1);
    expected.push_back("Проверка");
  }
  EXPECT_TRUE(wait_until([&] { return balloons().size() >= expected.size(); }, 30s));
  std::vector<std::string> titles;
  for (const auto& balloon : balloons()) titles.push_back(balloon[0]);
  EXPECT_EQ(titles, expected);
  for (const auto& balloon : balloons()) {
    if (!balloon[0].starts_with("Ещё") && balloon[0] != "Проверка" && !balloon[1].empty()) {
      EXPECT_EQ(balloon[1], row["body"]) << balloon[0];
    }
  }
  quit();
}
INSTANTIATE_TEST_SUITE_P(Table, Notifications, ::testing::ValuesIn(read_table("notifications.tsv")), test_name);

// The downloads' table has its own runner with the Windows download road; its rows say so.
class Downloads : public ContentContract {};
TEST_P(Downloads, SavedOnlyAsTheRuleSays) { FAIL() << "no runner here for this row"; }
INSTANTIATE_TEST_SUITE_P(Table, Downloads, ::testing::ValuesIn(read_table("downloads.tsv")), test_name);

}  // namespace
}  // namespace obrin::windows
