// --start times as typed, and times as the screen shows them.
#include "tool/play/play_time.h"

#include <gtest/gtest.h>

namespace nuv {

// Checks the two directions of time text: parse_play_time turns typed seconds, m:s or h:m:s into
// seconds or an empty optional, and format_play_time turns seconds into the text shown.
TEST(play_time, reads_seconds_minutes_and_hours) {
  EXPECT_EQ(parse_play_time("0"), 0.0);
  EXPECT_EQ(parse_play_time("90"), 90.0);
  EXPECT_DOUBLE_EQ(*parse_play_time("90.25"), 90.25);
  EXPECT_EQ(parse_play_time("1:30"), 90.0);
  EXPECT_DOUBLE_EQ(*parse_play_time("1:30.5"), 90.5);
  EXPECT_EQ(parse_play_time("1:02:03"), 3723.0);
  EXPECT_EQ(parse_play_time("0:00:07"), 7.0);
  EXPECT_EQ(parse_play_time("125"), 125.0) << "seconds alone may pass a minute";
}

TEST(play_time, refuses_anything_else) {
  for (const char* bad :
       {"", " 1", "1 ", "-1", "+1", "1:", ":30", "1::2", "1:60", "1:2:60", "1:60:00", "1.5:30",
        "1:30.", ".5", "1e3", "1:2:3:4", "abc", "25:00:00"}) {
    EXPECT_FALSE(parse_play_time(bad).has_value()) << bad;
  }
}

TEST(play_time, shows_minutes_seconds_and_tenths_rounded_down) {
  EXPECT_EQ(format_play_time(0), "0:00.0");
  EXPECT_EQ(format_play_time(7.36), "0:07.3");
  // Rounding to the nearest tenth would give 1:00.0 here.
  EXPECT_EQ(format_play_time(59.99), "0:59.9");
  EXPECT_EQ(format_play_time(64.4), "1:04.4");
  EXPECT_EQ(format_play_time(3723.5), "1:02:03.5");
  EXPECT_EQ(format_play_time(-3), "0:00.0");
  // 136.77 is 2 * 60 + 16.77; passing false drops the tenths, again without rounding up to 2:17.
  EXPECT_EQ(format_play_time(136.77, false), "2:16");
}

}  // namespace nuv
