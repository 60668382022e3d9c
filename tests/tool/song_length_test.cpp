// The length search: loops back to the start and into the middle, stops,
// tempo changes, and the search bound.
#include <gtest/gtest.h>

#include "module_builder.h"
#include "tool/lib/play_length.h"
#include "tool/lib/song_length.h"

namespace {

using namespace test_support;

// Timer divisors: 2982950 / (tempo + 45).
constexpr std::uint64_t k_divisor_100 = 20572;
constexpr std::uint64_t k_divisor_130 = 17045;  // also the timer before the song starts
constexpr std::uint64_t k_divisor_200 = 12175;

module_spec one_block(int lines, std::uint8_t speed) {
  module_spec spec;
  spec.speed = speed;
  spec.blocks = {blank_block(1, lines)};
  spec.blocks[0].tracks[0][0] = ev(49, 1);
  return spec;
}

TEST(song_length, a_song_that_loops_to_the_start) {
  const song_length length = find_song_length(build_module(one_block(4, 6)));
  EXPECT_EQ(length.ending, song_ending::loops);
  EXPECT_EQ(length.loop_tick, 1u);
  EXPECT_EQ(length.loop_clock, k_divisor_130);
  EXPECT_EQ(length.loop_position, 0u);
  EXPECT_EQ(length.loop_line, 0u);
  EXPECT_EQ(length.ticks, 24u);
  EXPECT_EQ(length.end_clock, 25 * k_divisor_130);
  EXPECT_EQ(length.loop_ticks(), 24u);
}

TEST(song_length, a_jump_back_into_the_middle) {
  // Positions 0, 1, 2 of two lines each at speed 1; the last line jumps to
  // position 1, so position 0 is an intro played once.
  module_spec spec;
  spec.speed = 1;
  spec.order = {0, 1, 2};
  spec.blocks = {blank_block(1, 2), blank_block(1, 2), blank_block(1, 2)};
  spec.blocks[2].tracks[0][1] = ev(0, 0, {{11, 1}});
  const song_length length = find_song_length(build_module(spec));
  EXPECT_EQ(length.ending, song_ending::loops);
  EXPECT_EQ(length.loop_tick, 3u);
  EXPECT_EQ(length.loop_clock, 3 * k_divisor_130);
  EXPECT_EQ(length.loop_position, 1u);
  EXPECT_EQ(length.loop_line, 0u);
  EXPECT_EQ(length.ticks, 6u);
  EXPECT_EQ(length.end_clock, 7 * k_divisor_130);
}

TEST(song_length, a_song_that_stops) {
  module_spec spec = one_block(4, 3);
  spec.blocks[0].tracks[0][2] = ev(0, 0, {{15, 255}});
  const song_length length = find_song_length(build_module(spec));
  EXPECT_EQ(length.ending, song_ending::stops);
  EXPECT_EQ(length.ticks, 7u) << "the first tick of line 2";
  EXPECT_EQ(length.end_clock, 8 * k_divisor_130) << "until the tick after the stopping one";
}

TEST(song_length, ticks_follow_tempo_changes) {
  // Tempo 100, speed 2; line 2 sets tempo 200, which stays. The first tick
  // comes one tempo-130 divisor after the start (the timer as it was before
  // the song), then tempo 100 until line 2. From line 2 on every pass is the
  // same, so the loop runs from there.
  module_spec spec = one_block(4, 2);
  spec.tempo = 100;
  spec.blocks[0].tracks[0][2] = ev(0, 0, {{15, 200}});
  const song_length length = find_song_length(build_module(spec));
  const std::uint64_t c5 = k_divisor_130 + 4 * k_divisor_100;
  EXPECT_EQ(length.ending, song_ending::loops);
  EXPECT_EQ(length.loop_tick, 5u);
  EXPECT_EQ(length.loop_clock, c5);
  EXPECT_EQ(length.loop_line, 2u);
  EXPECT_EQ(length.ticks, 12u);
  EXPECT_EQ(length.end_clock, c5 + 8 * k_divisor_200);
  EXPECT_NEAR(clocks_to_seconds(length.end_clock), 0.1649, 0.0001);
}

TEST(song_length, a_song_that_does_not_repeat_within_the_bound) {
  const song_length length = find_song_length(build_module(one_block(4, 6)), 10 * k_divisor_130);
  EXPECT_EQ(length.ending, song_ending::unbounded);
  EXPECT_EQ(length.ticks, 10u);
  EXPECT_EQ(length.end_clock, 10 * k_divisor_130);
}

TEST(play_span, loops_stops_seconds_and_the_cap) {
  song_length looping;
  looping.ending = song_ending::loops;
  looping.loop_tick = 3;
  looping.loop_clock = 1000;
  looping.ticks = 20;
  looping.end_clock = 5000;
  play_span span = plan_span(looping, {});
  EXPECT_EQ(span.end_clock, 9000u) << "first pass and the loop once more";
  EXPECT_EQ(span.loop_clock, 5000u);
  EXPECT_TRUE(span.song_still_playing);
  span = plan_span(looping, {1, std::nullopt});
  EXPECT_EQ(span.end_clock, 5000u);
  EXPECT_EQ(span.loop_clock, 1000u);

  song_length stopping;
  stopping.ending = song_ending::stops;
  stopping.ticks = 10;
  stopping.end_clock = 7000;
  span = plan_span(stopping, {5, std::nullopt});
  EXPECT_EQ(span.end_clock, 7000u) << "a song that stops ends there whatever --loops says";
  EXPECT_FALSE(span.song_still_playing);
  EXPECT_FALSE(span.loop_clock.has_value());
  span = plan_span(stopping, {2, 1.0});
  EXPECT_EQ(span.end_clock, 1193182u);
  EXPECT_FALSE(span.song_still_playing) << "asked past the stop: nothing left to fade";

  looping.loop_clock = 0;
  looping.end_clock = 3600ull * 1193182;  // an hour-long loop
  span = plan_span(looping, {});
  EXPECT_EQ(span.end_clock, 1200ull * 1193182) << "the 20-minute cap";
  EXPECT_TRUE(span.capped);
  span = plan_span(looping, {2, 4000.0});
  EXPECT_EQ(span.end_clock, 4000ull * 1193182) << "--seconds raises the cap";
}

}  // namespace
