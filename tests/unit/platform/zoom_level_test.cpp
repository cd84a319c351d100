// The zoom steps and the file that remembers the level.
#include "platform/zoom_level.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support/isolated_home.h"

namespace obrin {
namespace {

struct StepCase {
  double from;
  ZoomChange change;
  double to;
};

TEST(ZoomLevel, StepsWalkTheTableAndStopAtTheEnds) {
  const StepCase cases[] = {
      {1.0, ZoomChange::in, 1.1},
      {1.1, ZoomChange::in, 1.25},
      {1.75, ZoomChange::in, 2.0},
      {2.0, ZoomChange::in, 2.0},
      {1.0, ZoomChange::out, 0.9},
      {0.67, ZoomChange::out, 0.5},
      {0.5, ZoomChange::out, 0.5},
      {1.75, ZoomChange::reset, 1.0},
      {0.5, ZoomChange::reset, 1.0},
      // between two steps: to the neighbour in that direction
      {1.2, ZoomChange::in, 1.25},
      {1.2, ZoomChange::out, 1.1},
      // a level read back with rounding is still its step
      {1.1000001, ZoomChange::in, 1.25},
      {1.0999999, ZoomChange::out, 1.0},
      // out of range or not a number: brought into the range first
      {5.0, ZoomChange::out, 1.75},
      {0.1, ZoomChange::in, 0.67},
      {std::numeric_limits<double>::quiet_NaN(), ZoomChange::in, 1.1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(next_zoom_level(c.from, c.change), c.to) << c.from << " change " << static_cast<int>(c.change);
}

TEST(ZoomLevel, ElevenStepsFromEndToEnd) {
  double level = MIN_ZOOM;
  int presses = 0;
  while (level < MAX_ZOOM && presses < 100) {
    level = next_zoom_level(level, ZoomChange::in);
    ++presses;
  }
  EXPECT_EQ(presses, 10);
  EXPECT_DOUBLE_EQ(level, MAX_ZOOM);
}

TEST(ZoomLevel, TextRoundTrips) {
  for (double level : ZOOM_STEPS) {
    const auto back = parse_zoom_level(serialize_zoom_level(level));
    ASSERT_TRUE(back) << level;
    EXPECT_DOUBLE_EQ(*back, level);
  }
  EXPECT_EQ(serialize_zoom_level(1.25), "{\"zoom\":1.25}\n");
}

TEST(ZoomLevel, DamagedTextsGiveNone) {
  const char* damaged[] = {
      "",
      "{",
      "null",
      "[1.25]",
      "1.25",
      "{\"zoom\":\"1.25\"}",
      "{\"zoom\":null}",
      "{\"level\":1.25}",
      "{\"zoom\":0.2}",
      "{\"zoom\":2.5}",
      "{\"zoom\":-1}",
      "{\"zoom\":1e400}",
      "{\"zoom\":1.25",
      "\xff\xfe",
  };
  for (const char* text : damaged) EXPECT_FALSE(parse_zoom_level(text)) << text;
  // Other keys beside a valid level do no harm.
  EXPECT_EQ(parse_zoom_level("{\"zoom\":0.75,\"later\":true}"), 0.75);
}

TEST(ZoomLevel, FileRemembersTheLevelAndDamageGivesTheDefault) {
  const auto dir = test::isolated_home() / "zoom-file" / "chat.obrin.client";
  const auto file = dir / ZOOM_FILE_NAME;
  EXPECT_DOUBLE_EQ(read_zoom_level(file), DEFAULT_ZOOM);  // no folder yet

  ASSERT_TRUE(write_zoom_level(file, 1.5));  // makes the folder
  EXPECT_DOUBLE_EQ(read_zoom_level(file), 1.5);
  ASSERT_TRUE(write_zoom_level(file, 0.67));
  EXPECT_DOUBLE_EQ(read_zoom_level(file), 0.67);
  ASSERT_TRUE(write_zoom_level(file, 9.0));  // clamped on the way out
  EXPECT_DOUBLE_EQ(read_zoom_level(file), MAX_ZOOM);

  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left += entry.path() != file;
  EXPECT_EQ(left, 0u) << "no temporary file stays beside it";

  for (const char* text : {"{\"zoom\":", "garbage", "{\"zoom\":7}"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_DOUBLE_EQ(read_zoom_level(file), DEFAULT_ZOOM) << text;
  }
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  EXPECT_DOUBLE_EQ(read_zoom_level(file), DEFAULT_ZOOM);
  EXPECT_FALSE(write_zoom_level(file, 1.25));
}

}  // namespace
}  // namespace obrin
