// The engine: a seek anywhere gives exactly the frames an uninterrupted
// render gives from there, whether it goes back, forward, through another
// engine's snapshots or to a line of the order list; snapshots put back
// the whole state.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace nuv {

namespace {

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One module of each card type, and the busiest of each.
std::vector<std::string> seek_modules() {
  return {"card0-9-tracks", "card1-18-tracks",      "card2-busy-15-tracks",
          "card2-3-tracks", "card3-busy-18-tracks", "card3-every-effect-number"};
}

std::vector<std::uint8_t> module_named(const std::string& name) {
  return read_bytes(std::filesystem::path(NUV_SHARED_DIR) / "modules" / (name + ".nuv"));
}

std::vector<std::int16_t> render_from_start(const std::vector<std::uint8_t>& module,
                                            std::uint64_t frames) {
  engine e;
  EXPECT_TRUE(e.open(module));
  std::vector<std::int16_t> out(frames * 2);
  e.render(out.data(), frames);
  return out;
}

void expect_frames(engine& e, const std::vector<std::int16_t>& reference, std::uint64_t from,
                   std::size_t frames, const std::string& what) {
  std::vector<std::int16_t> got(frames * 2);
  e.render(got.data(), frames);
  const auto want = reference.begin() + static_cast<std::ptrdiff_t>(2 * from);
  const auto mismatch = std::mismatch(got.begin(), got.end(), want);
  ASSERT_TRUE(mismatch.first == got.end())
      << what << ": first difference at frame "
      << from + static_cast<std::uint64_t>(mismatch.first - got.begin()) / 2;
}

constexpr std::uint64_t k_seconds = 8;
constexpr std::uint64_t k_frames = k_seconds * engine::k_snapshot_frames;
constexpr std::size_t k_compared = 3000;  // frames compared after each seek

}  // namespace

// 50 seeks, spread over the modules, to random frames: forward past the
// snapshots made so far, back, and within the second just played.
TEST(engine_seek, fifty_random_seeks_give_the_uninterrupted_render) {
  std::mt19937_64 random(20261225);
  int seeks = 0;
  for (const std::string& name : seek_modules()) {
    const auto module = module_named(name);
    ASSERT_FALSE(module.empty()) << name;
    const auto reference = render_from_start(module, k_frames);
    engine e;
    ASSERT_TRUE(e.open(module));
    for (int i = 0; i < 9 && seeks < 50; ++i, ++seeks) {
      const std::uint64_t frame = random() % (k_frames - k_compared);
      e.seek_frame(frame);
      EXPECT_EQ(e.position().frame, frame);
      expect_frames(e, reference, frame, k_compared,
                    name + " after a seek to frame " + std::to_string(frame));
    }
    EXPECT_GE(e.snapshot_count(), 2u) << name;
  }
  EXPECT_EQ(seeks, 50);
}

// Snapshots made by one engine serve another that opened the same module.
TEST(engine_seek, another_engines_snapshots_serve_a_seek) {
  const auto module = module_named("card2-busy-15-tracks");
  const auto reference = render_from_start(module, k_frames);
  engine maker;
  ASSERT_TRUE(maker.open(module));
  std::vector<std::int16_t> scratch(k_frames * 2);
  maker.render(scratch.data(), k_frames);
  engine player;
  ASSERT_TRUE(player.open(module));
  player.adopt_snapshots(maker.snapshots());
  EXPECT_EQ(player.snapshot_count(), maker.snapshot_count());
  const std::uint64_t frame = 6 * engine::k_snapshot_frames + 1234;
  player.seek_frame(frame);
  expect_frames(player, reference, frame, k_compared, "through adopted snapshots");
}

// A snapshot puts back the song's cursor, the driver, the timer and the
// chips: playing on from it repeats the frames that followed it.
TEST(engine_seek, a_snapshot_puts_the_whole_state_back) {
  const auto module = module_named("card3-every-effect-number");
  engine e;
  ASSERT_TRUE(e.open(module));
  std::vector<std::int16_t> first(20000 * 2), again(20000 * 2);
  e.render(first.data(), 12345);
  const engine::snapshot at = e.save();
  const engine_position where = e.position();
  e.render(first.data(), 20000);
  e.restore(at);
  EXPECT_EQ(e.position().tick, where.tick);
  EXPECT_EQ(e.position().line, where.line);
  e.render(again.data(), 20000);
  EXPECT_EQ(first, again);
}

// A line of the order list is where the first tick that plays it acts; a
// line that never plays has no frame.
TEST(engine_seek, to_a_line_of_the_order_list) {
  const auto module = module_named("card2-3-tracks");
  const auto reference = render_from_start(module, k_frames);
  engine e;
  ASSERT_TRUE(e.open(module));
  const std::optional<std::uint64_t> frame = e.frame_of_line(1, 2);
  ASSERT_TRUE(frame.has_value());
  ASSERT_LT(*frame + k_compared, k_frames);
  e.seek_frame(*frame);
  expect_frames(e, reference, *frame, k_compared, "at position 1 line 2");
  EXPECT_EQ(e.position().order_position, 1);
  EXPECT_EQ(e.position().line, 2);
  EXPECT_FALSE(e.frame_of_line(99, 0).has_value());
}

// The length search runs on a snapshot: the engine renders on unchanged.
TEST(engine, length_search_leaves_playback_where_it_was) {
  const auto module = module_named("card0-9-tracks");
  const auto reference = render_from_start(module, 100000);
  engine e;
  ASSERT_TRUE(e.open(module));
  std::vector<std::int16_t> head(50000 * 2);
  e.render(head.data(), 50000);
  EXPECT_EQ(e.length().ending, song_ending::loops);
  expect_frames(e, reference, 50000, 50000, "after the length search");
}

TEST(engine, a_file_that_is_not_a_module_leaves_the_empty_song) {
  engine e;
  const std::vector<std::uint8_t> junk = {'N', 'O', 'T', ' ', 'N', 'U', 'V', 0};
  EXPECT_FALSE(e.open(junk));
  EXPECT_FALSE(e.is_playing());
  EXPECT_EQ(e.loaded_song().tempo, 130);
  EXPECT_EQ(e.length().ending, song_ending::unbounded);
  EXPECT_FALSE(e.frame_of_line(0, 0).has_value());
}

}  // namespace nuv
