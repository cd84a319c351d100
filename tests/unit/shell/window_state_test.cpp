#include "shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fake_window.h"
#include "support/files.h"
#include "support/isolated_home.h"

namespace obrin::shell {
namespace {

// A visible window on our own page; the geometry memory's requests are its placing().
std::shared_ptr<test_support::FakeWindow> window_at(std::string label, WindowGeometry now = {}) {
  auto window = std::make_shared<test_support::FakeWindow>(std::move(label), now);
  window->fixed_visibility = true;
  window->url = "obrin://localhost/index.html";
  return window;
}

const std::vector<Rect> ONE_MONITOR = {{0, 0, 1920, 1080}};
using test_support::read_file;
using test_support::write_file;

std::filesystem::path state_file() { return test::isolated_home() / ".config/chat.obrin.client/.window-state.json"; }

TEST(WindowStateFile, IsWrittenInTheExactFormat) {
  WindowStateCache cache;
  cache["main"] = {1280, 800, 10, -20, 5, 6, true, true, false, false};
  EXPECT_EQ(serialize_window_state(cache),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 800,\n"
            "    \"x\": 10,\n"
            "    \"y\": -20,\n"
            "    \"prev_x\": 5,\n"
            "    \"prev_y\": 6,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(parse_window_state(serialize_window_state(cache)), cache);
}

TEST(WindowStateFile, DamagedTextGivesNothing) {
  const std::string valid_record =
      R"({"width":1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  const std::string damaged[] = {
      "",
      "{",
      "[]",
      R"({"main": 5})",
      R"({"main": {"width": 1}})",                                                         // members missing
      R"({"main": )" + valid_record.substr(0, valid_record.size() - 1) + ",\"x\":\"3\"}",  // wrong type
      R"({"main": {"width":-1,"height":2,"x":3,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
      R"({"main": {"width":1,"height":2,"x":3000000000,"y":4,"prev_x":5,"prev_y":6,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
  };
  for (const auto& text : damaged) EXPECT_FALSE(parse_window_state(text)) << text;
  EXPECT_TRUE(parse_window_state(R"({"main": )" + valid_record + "}"));
}

TEST(WindowStateMemory, DamagedOrMissingFileGivesAnEmptyCache) {
  WindowStateMemory missing(state_file());
  missing.load();
  EXPECT_TRUE(missing.snapshot().empty());

  write_file(state_file(), "{\"main\": {\"width\": ");
  WindowStateMemory damaged(state_file());
  damaged.load();
  EXPECT_TRUE(damaged.snapshot().empty());
}

TEST(WindowStateMemory, RestoresARememberedWindowInOrder) {
  struct Case {
    std::string name;
    WindowStateRecord record;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"plain",
       {1000, 700, 100, 50, 0, 0, false, true, true, false},
       {"decorated", "move 100,50", "resize 1000x700", "windowed"}},
      {"maximised uses the position before maximising",
       {1000, 700, 0, 0, 120, 80, true, true, true, false},
       {"decorated", "move 120,80", "resize 1000x700", "maximize", "windowed"}},
      {"on a monitor that is gone: size only",
       {1000, 700, 5000, 5000, 0, 0, false, true, false, true},
       {"undecorated", "resize 1000x700", "fullscreen"}},
      {"one corner on the monitor is enough",
       {1000, 700, -900, -600, 0, 0, false, true, true, false},
       {"decorated", "move -900,-600", "resize 1000x700", "windowed"}},
  };
  for (const auto& c : cases) {
    write_file(state_file(), serialize_window_state({{"main", c.record}}));
    WindowStateMemory memory(state_file());
    memory.load();
    auto window = window_at("main");
    memory.attach(window, ONE_MONITOR);
    EXPECT_EQ(window->placing(), c.calls) << c.name;
  }
}

TEST(WindowStateMemory, DefaultRecordCountsAsAbsentAndIsFilledFromTheWindow) {
  write_file(state_file(), serialize_window_state({{"main", WindowStateRecord{}}}));
  WindowStateMemory memory(state_file());
  memory.load();
  auto window = window_at("main", WindowGeometry{0, 0, 1280, 800});
  memory.attach(window, ONE_MONITOR);
  EXPECT_TRUE(window->placing().empty());
  EXPECT_EQ(memory.snapshot().at("main"), (WindowStateRecord{1280, 800, 0, 0, 0, 0, false, true, true, false}));
}

TEST(WindowStateMemory, FollowsMovesAndResizesAndWritesAtExit) {
  WindowStateMemory memory(state_file());
  memory.load();
  auto window = window_at("main", WindowGeometry{0, 0, 1280, 800});
  memory.attach(window, ONE_MONITOR);

  window->send(WindowEventKind::moved, {200, 100, 1280, 800});
  window->send(WindowEventKind::resized, {200, 100, 1100, 700});
  // Minimised moves and maximised resizes are not remembered.
  window->send(WindowEventKind::moved, {-32000, -32000, 1100, 700, false, true});
  window->send(WindowEventKind::resized, {0, 0, 1920, 1080, true});
  auto record = memory.snapshot().at("main");
  EXPECT_EQ(record.x, 200);
  EXPECT_EQ(record.prev_x, 0);
  EXPECT_EQ(record.width, 1100u);

  // Maximised at exit: the state is kept, the size and position before it stay.
  window->send(WindowEventKind::moved, {0, 0, 1920, 1080, true});
  window->send(WindowEventKind::state_changed, {0, 0, 1920, 1080, true});
  memory.save();
  auto written = parse_window_state(read_file(state_file()));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->at("main"), (WindowStateRecord{1100, 700, 0, 0, 200, 100, true, true, true, false}));
  EXPECT_FALSE(std::filesystem::exists(state_file().string() + ".tmp"));
}

TEST(WindowStateMemory, CloseRequestRefreshesTheRecord) {
  WindowStateMemory memory(state_file());
  auto window = window_at("main", WindowGeometry{0, 0, 1280, 800});
  memory.attach(window, ONE_MONITOR);
  window->send(WindowEventKind::close_requested, {40, 30, 1000, 600, false, false, false, false});
  EXPECT_EQ(memory.snapshot().at("main"), (WindowStateRecord{1000, 600, 40, 30, 0, 0, false, true, false, false}));
}

TEST(WindowStateMemory, SaveReplacesTheFileWhole) {
  write_file(state_file(), std::string(10000, 'x'));
  WindowStateMemory memory(state_file());
  memory.load();
  memory.attach(window_at("main", WindowGeometry{1, 2, 3, 4}), ONE_MONITOR);
  memory.save();
  EXPECT_TRUE(parse_window_state(read_file(state_file())));
}

}  // namespace
}  // namespace obrin::shell
