// The source the audio device pulls: the song's frames unchanged at 0 dB,
// a pause that ramps to silence and stops the song's clock, a resume that
// ramps back, the volume, and silence before a song and after its end.
#include "tool/play/play_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "play_test_support.h"

namespace nuv {

using namespace play_test;

namespace {

// Tests play a song through a play_source with pull and compare the 16-bit stereo samples with
// those of a second engine. reference_frames makes that second copy: it renders and drops the
// first `from` frames, then returns the next `count`. demo_playing wires up the side under test,
// the engine feeding a playback and the playback feeding the source. Sample indexes are twice the
// frame counts, hence the factor 2.
std::vector<std::int16_t> reference_frames(std::uint64_t from, std::uint64_t count) {
  engine e;
  EXPECT_TRUE(e.open(read_file(k_demo)));
  std::vector<std::int16_t> skipped(static_cast<std::size_t>(from) * 2);
  e.render(skipped.data(), static_cast<std::size_t>(from));
  std::vector<std::int16_t> out(static_cast<std::size_t>(count) * 2);
  e.render(out.data(), static_cast<std::size_t>(count));
  return out;
}

// Both bounds count samples, not frames, and `to` is cut to the vector's end; an empty range gives
// 0. std::abs sees the value widened to int, so -32768 becomes 32768 without overflow.
int peak(const std::vector<std::int16_t>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  int most = 0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) most = std::max(most, std::abs(x[i]));
  return most;
}

// Declaration order matters: members are destroyed in reverse, so the source goes before the
// playback it was given, and the playback before its engine.
struct demo_playing {
  std::vector<std::uint8_t> bytes = read_file(k_demo);
  engine song;
  std::unique_ptr<playback> play;
  play_source source;
  demo_playing() {
    EXPECT_TRUE(song.open(bytes));
    play = std::make_unique<playback>(song);
    source.set_playback(play.get());
  }
};

}  // namespace

TEST(play_source, gives_the_song_unchanged_at_0_db) {
  demo_playing d;
  const auto got = pull(d.source, frames_of(2));
  EXPECT_EQ(got, reference_frames(0, frames_of(2)));
  EXPECT_EQ(d.play->frames_done(), frames_of(2));
  EXPECT_EQ(d.source.frames_given(), frames_of(2));
}

TEST(play_source, a_pause_ramps_to_silence_and_stops_the_songs_clock) {
  demo_playing d;
  pull(d.source, frames_of(2));
  // Without this, a quiet passage in the song could pass for the pause's silence.
  ASSERT_GT(peak(reference_frames(frames_of(2), 4000)), 1000) << "the demo sounds there";
  d.source.set_paused(true);
  const auto paused = pull(d.source, frames_of(1));
  // The ramp, then nothing at all, and the song no further than the ramp.
  EXPECT_GT(peak(paused, 0, 2 * play_source::k_ramp_frames / 4), 0);
  EXPECT_EQ(peak(paused, 2 * play_source::k_ramp_frames), 0);
  EXPECT_EQ(d.play->frames_done(), frames_of(2) + play_source::k_ramp_frames);
  pull(d.source, frames_of(1));
  EXPECT_EQ(d.play->frames_done(), frames_of(2) + play_source::k_ramp_frames);

  // Resumed: the song goes on from where the ramp left it, ramping in.
  d.source.set_paused(false);
  const auto resumed = pull(d.source, 4000);
  // The clock stood at two seconds plus the ramp, so a frame lost or repeated over the pause would
  // shift this comparison.
  const auto want = reference_frames(frames_of(2) + play_source::k_ramp_frames, 4000);
  for (std::size_t i = 2 * play_source::k_ramp_frames; i < want.size(); ++i)
    ASSERT_EQ(resumed[i], want[i]) << "sample " << i;
  // The ramp's shape is left open: a gain between 0 and 1 can't raise a magnitude.
  for (std::size_t i = 0; i < 2 * play_source::k_ramp_frames; ++i)
    ASSERT_LE(std::abs(resumed[i]), std::abs(want[i])) << "sample " << i;
}

TEST(play_source, volume_scales_the_samples_after_a_short_glide) {
  demo_playing d;
  d.source.set_volume_db(-20 * std::log10(2.0));  // half
  const auto got = pull(d.source, frames_of(3));
  const auto want = reference_frames(0, frames_of(3));
  for (std::size_t i = 2 * play_source::k_gain_glide_frames; i < want.size(); ++i)
    ASSERT_NEAR(got[i], want[i] / 2.0, 1.0) << "sample " << i;
  d.source.set_volume_db(100);
  EXPECT_EQ(d.source.volume_db(), play_source::k_highest_db);
  d.source.set_volume_db(-100);
  EXPECT_EQ(d.source.volume_db(), play_source::k_lowest_db);
}

TEST(play_source, loud_volume_clips_instead_of_wrapping) {
  demo_playing d;
  d.source.set_volume_db(play_source::k_highest_db);
  const auto got = pull(d.source, frames_of(3));
  const auto want = reference_frames(0, frames_of(3));
  for (std::size_t i = 2 * play_source::k_gain_glide_frames; i < want.size(); ++i) {
    // A sample of 3301 has to pass 30000, a gain of about 9.1. At a gain of 10, 4000 would become
    // 40000, which wraps to -25536 in 16 bits; clipped, it stays near 32767.
    if (want[i] > 3300) {
      ASSERT_GT(got[i], 30000) << "sample " << i;
    }
    if (want[i] < -3300) {
      ASSERT_LT(got[i], -30000) << "sample " << i;
    }
  }
}

TEST(play_source, silence_without_a_song_and_after_its_end) {
  play_source source;
  EXPECT_EQ(peak(pull(source, 3000)), 0);
  EXPECT_FALSE(source.ended());

  const auto bytes = read_file(fixture("sound-adlib-chord.nuv"));
  engine song;
  ASSERT_TRUE(song.open(bytes));
  playback play(song);
  play.set_request({1, std::nullopt}, 0);
  const std::uint64_t length = play.plan().frames;
  source.set_playback(&play);
  // Reads 5000 frames past the planned length, so the tail after the end can be checked for
  // silence.
  const auto all = pull(source, length + 5000);
  EXPECT_TRUE(source.ended());
  EXPECT_GT(peak(all, 0, 2 * static_cast<std::size_t>(length)), 1000);
  EXPECT_EQ(peak(all, 2 * static_cast<std::size_t>(length)), 0);
  // A new song clears the end.
  source.set_playback(nullptr);
  EXPECT_FALSE(source.ended());
}

}  // namespace nuv
