// The order list in time: the next and previous order position from any
// moment, in the first pass and in the loop's later passes; and the scan
// of a song that finds where each position starts.
#include "tool/play/order_timeline.h"

#include <gtest/gtest.h>

#include "driver/music_driver.h"
#include "engine/engine.h"
#include "module_builder.h"

namespace nuv {

namespace {

using mark = order_timeline::mark;

// Frames of a clock: marks act at ceil(clock / 24).
std::uint64_t at(std::uint64_t clock) {
  return frame_of_clock(clock);
}

}  // namespace

TEST(order_timeline, steps_through_the_first_pass) {
  const order_timeline t({{2400, 0, 0}, {24000, 1, 0}, {48000, 2, 0}}, 24000, 36000);
  EXPECT_EQ(t.next_after(0), at(2400));
  EXPECT_EQ(t.next_after(at(2400)), at(24000));
  EXPECT_EQ(t.next_after(at(30000)), at(48000));
  EXPECT_EQ(t.previous_before(at(30000)), at(2400)) << "from position 1: position 0";
  EXPECT_EQ(t.previous_before(at(48000)), at(24000));
  EXPECT_EQ(t.previous_before(at(3000)), at(2400)) << "the first position: its own start";
  EXPECT_EQ(t.previous_before(0), at(2400));
}

TEST(order_timeline, the_loop_comes_round_again_and_again) {
  // The loop runs from 24000 for 36000 clocks: positions 1 and 2 again
  // at 60000 and 84000, at 96000 and 120000, ...
  const order_timeline t({{2400, 0, 0}, {24000, 1, 0}, {48000, 2, 0}}, 24000, 36000);
  EXPECT_EQ(t.next_after(at(50000)), at(60000));
  EXPECT_EQ(t.next_after(at(60000)), at(84000));
  EXPECT_EQ(t.next_after(at(90000)), at(96000));
  EXPECT_EQ(t.next_after(at(1000000)), at(1020000));  // 24000 + 27 * 36000 + 24000
  EXPECT_EQ(t.previous_before(at(70000)), at(48000)) << "back across the loop's end";
  EXPECT_EQ(t.previous_before(at(90000)), at(60000));
}

TEST(order_timeline, a_loop_that_starts_inside_a_position_marks_its_start) {
  const order_timeline t({{0, 0, 0}, {24000, 1, 0}}, 36000, 24000);
  ASSERT_EQ(t.first_pass().size(), 3u);
  EXPECT_EQ(t.first_pass()[2].clock, 36000u);
  EXPECT_EQ(t.first_pass()[2].position, 1);
  EXPECT_EQ(t.next_after(at(30000)), at(36000));
  EXPECT_EQ(t.next_after(at(40000)), at(60000));
}

TEST(order_timeline, a_song_that_stops_has_no_next_after_its_last_position) {
  const order_timeline t({{2400, 0, 0}, {24000, 1, 0}}, 0, 0);
  EXPECT_EQ(t.next_after(at(24000)), std::nullopt);
  EXPECT_EQ(t.previous_before(at(1000000)), at(2400));
  const order_timeline empty;
  EXPECT_EQ(empty.next_after(0), std::nullopt);
  EXPECT_EQ(empty.previous_before(0), std::nullopt);
}

TEST(order_timeline, the_scan_finds_each_position_of_the_first_pass) {
  using namespace test_support;
  module_recipe recipe;
  recipe.speed = 6;
  recipe.order = {0, 1, 0};
  recipe.blocks = {blank_block(1, 4), blank_block(1, 4)};
  recipe.blocks[0].tracks[0][0] = ev(49, 1);
  recipe.blocks[1].tracks[0][0] = ev(53, 1);
  const auto bytes = build_module(recipe);
  engine song;
  ASSERT_TRUE(song.open(bytes));
  const song_length& length = song.length();
  ASSERT_EQ(length.ending, song_ending::loops);
  const engine_position before = song.position();
  const order_timeline t = scan_order_timeline(song, length, k_length_search_bound_clocks);
  EXPECT_EQ(song.position().tick, before.tick) << "the engine is put back";

  // Three positions of four lines of six ticks: one every 24 ticks.
  const std::uint64_t divisor = music_driver::compute_timer_setting(recipe.tempo);
  ASSERT_EQ(t.first_pass().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.first_pass()[i].position, i);
    EXPECT_EQ(t.first_pass()[i].line, 0);
  }
  EXPECT_EQ(t.first_pass()[1].clock - t.first_pass()[0].clock, 24 * divisor);
  EXPECT_EQ(t.first_pass()[2].clock - t.first_pass()[1].clock, 24 * divisor);
  EXPECT_EQ(t.first_pass()[0].clock, length.loop_clock);
}

}  // namespace nuv
