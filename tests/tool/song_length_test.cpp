// The length search: loops back to the start and into the middle, stops,
// tempo changes, and the search bound.
#include "engine/song_length.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine.h"
#include "engine/play_length.h"
#include "module_builder.h"
#include "test_support.h"

namespace nuv {

namespace {

using namespace test_support;

// Timer divisors: 2982950 / (tempo + 45).
constexpr std::uint64_t k_divisor_100 = 20572;
constexpr std::uint64_t k_divisor_130 = 17045;  // also the timer before the song starts
// 2982950 / 245 is 12175.3; the fraction is dropped.
constexpr std::uint64_t k_divisor_200 = 12175;

// One block with a note on its first line. The tempo is left at the recipe's default, which the
// tests below expect to be 130.
module_recipe one_block(int lines, std::uint8_t speed) {
  module_recipe recipe;
  recipe.speed = speed;
  recipe.blocks = {blank_block(1, lines)};
  recipe.blocks[0].tracks[0][0] = ev(49, 1);
  return recipe;
}

// Four lines of 6 ticks make 24 ticks. Tick 1 comes one divisor after the start, so tick 25, the
// first of the next pass, comes at 25 divisors; that is end_clock, while `ticks` stops at 24.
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
  module_recipe recipe;
  recipe.speed = 1;
  recipe.order = {0, 1, 2};
  recipe.blocks = {blank_block(1, 2), blank_block(1, 2), blank_block(1, 2)};
  // Effect 11 with value 1 is the jump to position 1. Ticks 1-2 play position 0, 3-4 position 1
  // and 5-6 position 2, so the loop starts at tick 3 and tick 7 would be its repeat.
  recipe.blocks[2].tracks[0][1] = ev(0, 0, {{11, 1}});
  const song_length length = find_song_length(build_module(recipe));
  EXPECT_EQ(length.ending, song_ending::loops);
  EXPECT_EQ(length.loop_tick, 3u);
  EXPECT_EQ(length.loop_clock, 3 * k_divisor_130);
  EXPECT_EQ(length.loop_position, 1u);
  EXPECT_EQ(length.loop_line, 0u);
  EXPECT_EQ(length.ticks, 6u);
  EXPECT_EQ(length.end_clock, 7 * k_divisor_130);
}

TEST(song_length, a_song_that_stops) {
  module_recipe recipe = one_block(4, 3);
  recipe.blocks[0].tracks[0][2] = ev(0, 0, {{15, 255}});
  const song_length length = find_song_length(build_module(recipe));
  EXPECT_EQ(length.ending, song_ending::stops);
  EXPECT_EQ(length.ticks, 7u) << "the first tick of line 2";
  EXPECT_EQ(length.end_clock, 8 * k_divisor_130) << "until the tick after the stopping one";
}

TEST(song_length, ticks_follow_tempo_changes) {
  // Tempo 100, speed 2; line 2 sets tempo 200, which stays. The first tick
  // comes one tempo-130 divisor after the start (the timer as it was before
  // the song), then tempo 100 until line 2. From line 2 on every pass is the
  // same, so the loop runs from there.
  module_recipe recipe = one_block(4, 2);
  recipe.tempo = 100;
  recipe.blocks[0].tracks[0][2] = ev(0, 0, {{15, 200}});
  const song_length length = find_song_length(build_module(recipe));
  const std::uint64_t c5 = k_divisor_130 + 4 * k_divisor_100;
  EXPECT_EQ(length.ending, song_ending::loops);
  EXPECT_EQ(length.loop_tick, 5u);
  EXPECT_EQ(length.loop_clock, c5);
  EXPECT_EQ(length.loop_line, 2u);
  EXPECT_EQ(length.ticks, 12u);
  EXPECT_EQ(length.end_clock, c5 + 8 * k_divisor_200);
  EXPECT_NEAR(clocks_to_seconds(length.end_clock), 0.1649, 0.0001);
}

// The loop would close at 25 divisors, past the bound of 10. The tick that falls right on the
// bound still counts, hence 10 ticks.
TEST(song_length, a_song_that_does_not_repeat_within_the_bound) {
  const song_length length = find_song_length(build_module(one_block(4, 6)), 10 * k_divisor_130);
  EXPECT_EQ(length.ending, song_ending::unbounded);
  EXPECT_EQ(length.ticks, 10u);
  EXPECT_EQ(length.end_clock, 10 * k_divisor_130);
}

// A request is a number of passes and an optional length in seconds. The loop here is 5000 - 1000
// = 4000 clocks, so two passes end at 1000 + 2 * 4000 = 9000 and one at 5000; in both cases the
// span's loop_clock lies one loop before its end.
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
  // 4000 s lies above the cap of 1200 s but within the two passes of 7200 s.
  span = plan_span(looping, {2, 4000.0});
  EXPECT_EQ(span.end_clock, 4000ull * 1193182) << "--seconds raises the cap";
}

// Per tick: where the song is and when the tick comes.
struct tick_state {
  std::uint16_t position, line, ticks_in_line, speed, tempo;
  std::uint64_t clock;
  // Compares the clock too, so states from different passes are equal only once their clocks are
  // lined up.
  bool operator==(const tick_state&) const = default;
};

std::vector<tick_state> play_ticks(const std::vector<std::uint8_t>& bytes, std::uint64_t count) {
  auto run = std::make_unique<engine>();
  EXPECT_TRUE(run->open(bytes));
  std::vector<tick_state> out;
  for (std::uint64_t k = 0; k < count; ++k) {
    // Read before run_tick, so that it is the time of the tick about to run; the song's state is
    // read afterwards.
    const std::uint64_t clock = run->next_tick_clock();
    run->run_tick();
    const song& s = run->loaded_song();
    out.push_back({s.current_position, s.current_line, run->driver().accumulated_ticks, s.speed,
                   s.tempo, clock});
  }
  return out;
}

TEST(song_length, the_sample_modules_repeat_exactly_from_their_loop_point) {
  const std::filesystem::path dir = std::filesystem::path(NUV_SHARED_DIR) / "modules";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no sample modules";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".nuv") continue;
    const auto bytes = test_support::read_bytes(entry.path().string());
    const song_length length = find_song_length(bytes);
    ASSERT_EQ(length.ending, song_ending::loops) << entry.path();
    const std::uint64_t period = length.loop_ticks();
    // The ticks before the loop, then three passes. With loop_tick 3 and a period of 4 that is 2 +
    // 12 = 14 ticks, and the loop starts at index 2.
    const auto ticks = play_ticks(bytes, length.loop_tick - 1 + 3 * period);
    const std::uint64_t start = length.loop_tick - 1;  // index of the loop's first tick
    EXPECT_EQ(ticks[start].clock, length.loop_clock) << entry.path();
    // Sets each tick against the one a period later, so pass 1 is checked with pass 2 and pass 2
    // with pass 3.
    for (std::uint64_t i = start; i + period < ticks.size(); ++i) {
      tick_state later = ticks[i + period];
      ASSERT_EQ(later.clock - ticks[i].clock, length.loop_clocks())
          << entry.path() << " tick " << i + 1;
      // The clocks have just been shown to differ by exactly one loop; levelling them leaves
      // position, line, ticks in line, speed and tempo to compare.
      later.clock = ticks[i].clock;
      ASSERT_EQ(later, ticks[i]) << entry.path() << " tick " << i + 1;
    }
    ++checked;
  }
  // A folder without .nuv files would otherwise pass with nothing checked.
  EXPECT_GT(checked, 0);
}

}  // namespace

}  // namespace nuv
