// The session of files: files that cannot be played are skipped and kept
// for the report; seeks land exactly and play on as an uninterrupted
// render; the order keys step through the order list; next, previous,
// loop, mute and solo; the next song once one ends.
#include "tool/play/play_session.h"

#include <gtest/gtest.h>

#include "module_builder.h"
#include "play_test_support.h"

namespace nuv {

using namespace play_test;

namespace {

const std::string k_chord = fixture("sound-adlib-chord.nuv");

// The source and the lock come before the session, which is given both and so must be built after
// them and destroyed first.
struct session_under_test {
  play_source source;
  no_tick_lock lock;
  play_session session;
  // Does not start the session, so a test can set its handlers first or expect the start to fail.
  session_under_test(std::vector<std::string> files, const play_settings& settings = {})
      : session(std::move(files), settings, source, lock) {}
};

// The reference for the comparisons below: a fresh engine, with no session or source around it,
// put at a frame and rendered from there. The result is interleaved stereo, two samples a frame,
// as pull returns it.
std::vector<std::int16_t> uninterrupted(std::uint64_t from, std::uint64_t count) {
  engine e;
  EXPECT_TRUE(e.open(read_file(k_demo)));
  e.seek_frame(from);
  std::vector<std::int16_t> out(static_cast<std::size_t>(count) * 2);
  e.render(out.data(), static_cast<std::size_t>(count));
  return out;
}

}  // namespace

TEST(play_session, skips_files_that_cannot_be_played_and_keeps_why) {
  session_under_test t({"/no/such/file.nuv", k_demo, fixture("player-not-a-module.txt"), k_chord});
  std::vector<std::string> told;
  // Set before start, because start itself already meets the first bad file.
  t.session.on_problem = [&](const play_problem& p) { told.push_back(p.path); };
  ASSERT_TRUE(t.session.start());
  // The index counts the files as given, with the failed ones: file 0 is skipped and 1 plays.
  EXPECT_EQ(t.session.file_index(), 1u);
  ASSERT_EQ(t.session.problems().size(), 1u);
  EXPECT_EQ(t.session.problems()[0].reason, "cannot open: No such file or directory");
  // Compares addresses: the source must play the very object the session holds, not one left from
  // an earlier file.
  EXPECT_EQ(t.source.current(), &t.session.current()->play());

  EXPECT_TRUE(t.session.apply({play_action::next_file, 0}));
  EXPECT_EQ(t.session.file_index(), 3u);
  ASSERT_EQ(t.session.problems().size(), 2u);
  EXPECT_EQ(t.session.problems()[1].reason, "not a NUV 1.0 module");
  // One call for each problem kept, the one from start and the one from next_file.
  EXPECT_EQ(told.size(), 2u);
  // Back over the file that failed, to the one before it.
  EXPECT_TRUE(t.session.apply({play_action::previous_file, 0}));
  EXPECT_EQ(t.session.file_index(), 1u);
  EXPECT_EQ(t.session.problems().size(), 2u) << "a failed file is not tried again";
  // n after the last file ends the player.
  EXPECT_TRUE(t.session.apply({play_action::next_file, 0}));
  // False from apply means that the player is to end; true means go on, whether or not the command
  // changed something.
  EXPECT_FALSE(t.session.apply({play_action::next_file, 0}));
}

TEST(play_session, nothing_to_play) {
  session_under_test t({"/no/such/file.nuv"});
  EXPECT_FALSE(t.session.start());
  EXPECT_EQ(t.session.problems().size(), 1u);
  EXPECT_TRUE(t.session.poll() == false);
}

TEST(play_session, a_seek_lands_exactly_and_plays_on_as_an_uninterrupted_render) {
  session_under_test t({k_demo});
  ASSERT_TRUE(t.session.start());
  pull(t.source, frames_of(2));
  ASSERT_TRUE(t.session.apply({play_action::seek, 5}));
  // The seek is relative to the frames already played: two seconds pulled plus five.
  const std::uint64_t there = frames_of(2) + frames_of(5);
  EXPECT_EQ(t.session.read_live().frames_done, there);
  EXPECT_EQ(pull(t.source, 5000), uninterrupted(there, 5000));
  // Back: 5 s from where it is now.
  ASSERT_TRUE(t.session.apply({play_action::seek, -5}));
  // The 5000 frames pulled since the first seek count as well.
  EXPECT_EQ(t.session.read_live().frames_done, there + 5000 - frames_of(5));
  EXPECT_EQ(pull(t.source, 5000), uninterrupted(there + 5000 - frames_of(5), 5000));
  // Not before the start.
  ASSERT_TRUE(t.session.apply({play_action::seek, -5}));
  // Playback stood at two seconds plus 10000 frames, so five seconds back would fall before 0 and
  // is held there.
  EXPECT_EQ(t.session.read_live().frames_done, 0u);
  EXPECT_EQ(pull(t.source, 5000), uninterrupted(0, 5000));
}

TEST(play_session, a_seek_past_the_end_ends_the_song) {
  // The settings are, in order, the loop count, the fade in seconds, the start in seconds and the
  // volume in dB. One pass without a fade lasts about 1.4 s here, so a seek of 5 s goes past the
  // end.
  session_under_test t({k_chord, k_demo}, play_settings{1, 0, 0, 0});
  ASSERT_TRUE(t.session.start());
  ASSERT_TRUE(t.session.apply({play_action::seek, 5}));
  pull(t.source, 100);
  // The seek does not change files by itself: the source is pulled past the end first, and poll
  // then moves on to the next file.
  ASSERT_TRUE(t.session.poll());
  EXPECT_EQ(t.session.file_index(), 1u);
}

TEST(play_session, the_order_keys_step_through_the_order_list) {
  // The demo: eight positions of 64 lines at speed 8, 512 ticks each.
  session_under_test t({k_demo});
  ASSERT_TRUE(t.session.start());
  pull(t.source, frames_of(1));
  for (int expected = 1; expected <= 3; ++expected) {
    ASSERT_TRUE(t.session.apply({play_action::order_step, 1}));
    pull(t.source, 100);
    const play_live live = t.session.read_live();
    EXPECT_EQ(live.position.order_position, expected);
    EXPECT_EQ(live.position.line, 0);
  }
  // Just inside position 3, a step back goes to position 2 and not to the start of 3.
  ASSERT_TRUE(t.session.apply({play_action::order_step, -1}));
  pull(t.source, 100);
  EXPECT_EQ(t.session.read_live().position.order_position, 2);
  // The frames after a step are those of a render from there.
  const std::uint64_t at = t.session.read_live().frames_done;
  EXPECT_EQ(pull(t.source, 3000), uninterrupted(at, 3000));
}

TEST(play_session, loops_then_the_fade_after_them_and_l_for_ever) {
  session_under_test t({k_demo}, play_settings{2, 8, 0, 0});
  ASSERT_TRUE(t.session.start());
  const song_length& length = t.session.current()->length();
  // The part before the loop is played once, then the loop twice; the fade comes on top of these
  // passes.
  const std::uint64_t passes = frame_of_clock(length.loop_clock + 2 * length.loop_clocks());
  playback_plan plan = t.session.read_live().plan;
  EXPECT_FALSE(plan.endless);
  // The few frames of tolerance leave room for rounding when clocks and seconds are turned into
  // frames.
  EXPECT_NEAR(static_cast<double>(plan.frames), static_cast<double>(passes + frames_of(8)), 2);
  EXPECT_NEAR(static_cast<double>(plan.fade_frames), static_cast<double>(frames_of(8)), 1);
  EXPECT_FALSE(t.session.forever());
  ASSERT_TRUE(t.session.apply({play_action::toggle_loop, 0}));
  EXPECT_TRUE(t.session.forever());
  EXPECT_TRUE(t.session.read_live().plan.endless);
  ASSERT_TRUE(t.session.apply({play_action::toggle_loop, 0}));
  // Leaving endless play brings back the same end as before, since the position has not passed it.
  EXPECT_EQ(t.session.read_live().plan.frames, plan.frames);
}

TEST(play_session, the_count_again_after_the_passes_fades_from_where_it_is) {
  // A loop count of 0 means for ever. The count to return to is then k_default_loops, as none was
  // given.
  session_under_test t({k_chord}, play_settings{0, 2, 0, 0});
  ASSERT_TRUE(t.session.start());
  EXPECT_TRUE(t.session.forever());
  EXPECT_EQ(t.session.loop_count(), play_session::k_default_loops);
  pull(t.source, frames_of(10));  // past two passes of 1.4 s
  ASSERT_TRUE(t.session.apply({play_action::toggle_loop, 0}));
  const playback_plan plan = t.session.read_live().plan;
  EXPECT_FALSE(plan.endless);
  // Two passes and the fade would have ended near 2 x 1.4 + 2 = 4.8 s, which is already behind.
  // The fade therefore starts at the present frame, and the song ends at 12 s.
  EXPECT_EQ(plan.frames, frames_of(10) + frames_of(2));
  EXPECT_EQ(plan.fade_frames, frames_of(2));
}

TEST(play_session, a_song_that_stops_ends_there_even_for_ever) {
  using namespace test_support;
  module_recipe recipe;
  recipe.blocks = {blank_block(1, 4)};
  recipe.blocks[0].tracks[0][0] = ev(49, 1);
  // Effect 15 with the value 255 on the block's last line makes the song stop there instead of
  // looping.
  recipe.blocks[0].tracks[0][3] = ev(0, 0, {{15, 255}});
  scratch_file file(build_module(recipe));
  // 0 asks for endless play and 3 for three passes. Both must give the same plan, ending at
  // end_clock without the 8 s fade, as there is no loop to repeat.
  for (const unsigned loops : {0u, 3u}) {
    session_under_test t({file.path}, play_settings{loops, 8, 0, 0});
    ASSERT_TRUE(t.session.start());
    const playback_plan plan = t.session.read_live().plan;
    EXPECT_FALSE(plan.endless);
    EXPECT_EQ(plan.fade_frames, 0u);
    EXPECT_EQ(plan.frames, frame_of_clock(t.session.current()->length().end_clock));
  }
}

TEST(play_session, mute_and_solo) {
  session_under_test t({k_demo});
  ASSERT_TRUE(t.session.start());
  engine& e = t.session.current()->playing_engine();
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 0}));
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 12}));
  // Channel n is bit n of the mask, so channels 0 and 12 give 1 + 4096 = 4097.
  EXPECT_EQ(t.session.muted(), (1u << 0) | (1u << 12));
  // The session keeps its own mask and passes it on to the engine; the two have to agree after
  // each command.
  EXPECT_EQ(e.muted_channels(), t.session.muted());
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 0}));
  EXPECT_EQ(e.muted_channels(), 1u << 12);
  // The demo's card has channels 0 to 17. A number beyond them is ignored, yet apply still returns
  // true, so the player goes on.
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 25}));
  EXPECT_EQ(e.muted_channels(), 1u << 12) << "no such channel";
  ASSERT_TRUE(t.session.apply({play_action::solo, 4}));
  // All 18 bits but bit 4, which is 0x3FFEF. Solo sets the whole mask anew rather than adding to
  // the mutes made before.
  EXPECT_EQ(e.muted_channels(), ((1u << 18) - 1) & ~(1u << 4));
  ASSERT_TRUE(t.session.apply({play_action::solo, 4}));
  EXPECT_EQ(e.muted_channels(), 0u) << "solo again: every channel on";
  ASSERT_TRUE(t.session.apply({play_action::solo, 7}));
  ASSERT_TRUE(t.session.apply({play_action::unmute_all, 0}));
  EXPECT_EQ(e.muted_channels(), 0u);
}

TEST(play_session, nine_channels_on_an_opl2_card) {
  session_under_test t({k_chord});
  ASSERT_TRUE(t.session.start());
  EXPECT_EQ(t.session.current()->channel_count(), 9);
  ASSERT_TRUE(t.session.apply({play_action::solo, 0}));
  // Nine channels make the mask 0x1FF, and without bit 0 it is 0x1FE. Solo must not set bits for
  // channels the card does not have.
  EXPECT_EQ(t.session.muted(), 0x1FEu);
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 12}));
  EXPECT_EQ(t.session.muted(), 0x1FEu);
}

TEST(play_session, pause_volume_and_a_new_file_playing) {
  session_under_test t({k_demo, k_chord}, play_settings{2, 8, 0, -6});
  ASSERT_TRUE(t.session.start());
  EXPECT_EQ(t.source.volume_db(), -6);
  ASSERT_TRUE(t.session.apply({play_action::toggle_pause, 0}));
  EXPECT_TRUE(t.session.paused());
  EXPECT_TRUE(t.source.paused());
  pull(t.source, frames_of(1));
  // A whole second is pulled, but the song advances only by the short ramp to silence and then
  // stands still.
  EXPECT_EQ(t.session.read_live().frames_done, play_source::k_ramp_frames);
  ASSERT_TRUE(t.session.apply({play_action::volume_step, 1}));
  EXPECT_EQ(t.source.volume_db(), -5);
  ASSERT_TRUE(t.session.apply({play_action::toggle_mute, 3}));
  ASSERT_TRUE(t.session.apply({play_action::next_file, 0}));
  EXPECT_FALSE(t.session.paused()) << "the next file plays";
  EXPECT_FALSE(t.source.paused());
  EXPECT_EQ(t.session.muted(), 0u) << "and has every channel on";
  EXPECT_EQ(t.source.volume_db(), -5) << "at the volume chosen";
  EXPECT_FALSE(t.session.apply({play_action::quit, 0}));
}

TEST(play_session, the_next_song_once_one_ends_and_the_end_after_the_last) {
  // The same song twice, so the length read from the first plan holds for the second too.
  session_under_test t({k_chord, k_chord}, play_settings{1, 0, 0, 0});
  ASSERT_TRUE(t.session.start());
  const std::uint64_t length = t.session.read_live().plan.frames;
  pull(t.source, length / 2);
  // Poll returns true both while a song is still playing and after moving to the next; the file
  // index tells the two apart.
  EXPECT_TRUE(t.session.poll());
  EXPECT_EQ(t.session.file_index(), 0u);
  pull(t.source, length);
  EXPECT_TRUE(t.session.poll());
  EXPECT_EQ(t.session.file_index(), 1u);
  // The second song starts from its beginning at the poll above, so it takes its full length again
  // to end it.
  pull(t.source, length + 10);
  EXPECT_FALSE(t.session.poll());
}

TEST(play_session, each_song_starts_at_the_start_time) {
  session_under_test t({k_demo, k_demo}, play_settings{2, 8, 12.5, 0});
  ASSERT_TRUE(t.session.start());
  EXPECT_EQ(t.session.read_live().frames_done, frames_of(12.5));
  // The sound is compared as well as the count, since a right frame number alone would not show
  // that the engine was moved.
  EXPECT_EQ(pull(t.source, 3000), uninterrupted(frames_of(12.5), 3000));
  ASSERT_TRUE(t.session.apply({play_action::next_file, 0}));
  EXPECT_EQ(t.session.read_live().frames_done, frames_of(12.5));
}

}  // namespace nuv
