// The playback clock and the line scheduler: timer divisors, the hook, the
// ticks of a line, jumps, and the routing of tracks to channels.
#include <gtest/gtest.h>

#include <map>

#include "driver_test_support.h"

namespace nuv {

namespace {
// The expected values equal the timer chip's 1193182 Hz input clock divided by 18 + 0.4 × tempo,
// rounded down. Tempo 130 gives 1193182 / 70 = 17045, and tempo 0 gives 66287, of which the low 16
// bits, 66287 - 65536 = 751, remain.
TEST(timer, divisor_for_a_tempo) {
  EXPECT_EQ(music_driver::compute_timer_setting(0), 751);  // 66287 does not fit in 16 bits
  EXPECT_EQ(music_driver::compute_timer_setting(1), 64846);
  EXPECT_EQ(music_driver::compute_timer_setting(130), 17045);
  EXPECT_EQ(music_driver::compute_timer_setting(255), 9943);
}

// The divisor goes out low byte first after the control byte: 17045 is 0x4295, so 95 and then 42.
TEST(hook, wedge_programs_the_timer_then_hooks_and_remove_puts_the_old_handler_back) {
  driver_rig r;
  const tick_handler original = r.vector.current_handler();
  EXPECT_EQ(r.music->wedge_player(), 1);
  EXPECT_EQ(r.ports.text(), "out 0043 3c\nout 0040 95\nout 0040 42\n");
  EXPECT_EQ(r.music->old_timer_vector, original);
  EXPECT_NE(r.vector.current_handler(), original);
  r.ports.clear();
  // A second hook must leave everything alone. Saving the current handler again would record the
  // driver's own handler as the old one, and the tick would then chain to itself.
  EXPECT_EQ(r.music->wedge_player(), 0);
  EXPECT_TRUE(r.ports.operations().empty());
  EXPECT_EQ(r.vector.handler_changes, 1u);
  EXPECT_EQ(r.music->remove_player(), 1);
  EXPECT_EQ(r.vector.current_handler(), original);
  EXPECT_FALSE(r.music->old_timer_vector);
  EXPECT_EQ(r.music->remove_player(), 0);
  // One change for the hook and one for the restore; the refused calls on either side did not
  // touch the slot.
  EXPECT_EQ(r.vector.handler_changes, 2u);
}

// Here the saved old handler is itself empty, so old_timer_vector cannot tell hooked from
// unhooked. The second wedge_player still has to return 0, and remove_player still has to put the
// empty handler back.
TEST(hook, an_empty_vector_slot_still_counts_as_hooked) {
  struct empty_vector final : tick_vector {
    tick_handler current_handler() override { return handler; }
    void set_handler(tick_handler h) override { handler = h; }
    tick_handler handler{};
  } vector;
  // The rig is declared after the local vector and so is destroyed first; the driver never
  // outlives the slot it is connected to.
  driver_rig r;
  r.music->connect(r.ports, vector);
  EXPECT_EQ(r.music->wedge_player(), 1);
  EXPECT_EQ(r.music->wedge_player(), 0);
  vector.handler();  // chains to nothing, without a crash
  EXPECT_EQ(r.music->remove_player(), 1);
  EXPECT_FALSE(vector.handler);
}

TEST(tick, while_stopped_reprograms_a_changed_tempo_and_chains) {
  driver_rig r;
  r.music->wedge_player();
  r.ports.clear();
  r.vector.fire();  // programmed_tempo starts at 0: the first tick programs 130 again
  EXPECT_EQ(r.ports.text(), "out 0043 3c\nout 0040 95\nout 0040 42\n");
  EXPECT_EQ(r.vector.original_calls, 1u);
  r.ports.clear();
  // programmed_tempo now matches the tune's tempo, so this tick only chains to the original
  // handler.
  r.vector.fire();
  EXPECT_TRUE(r.ports.operations().empty());
  r.tune->tempo = 255;
  r.vector.fire();
  EXPECT_EQ(r.ports.text(), "out 0043 3c\nout 0040 d7\nout 0040 26\n");
  // Three ticks have passed, yet the counter keeps its starting value of 1: a stopped song follows
  // tempo changes but does not count ticks.
  EXPECT_EQ(r.music->accumulated_ticks, 1);
  EXPECT_EQ(r.tune->current_line, 0);
  EXPECT_EQ(r.vector.original_calls, 3u);
}

// The starting programmed_tempo of 0 equals this tune's tempo, so the first tick finds no
// difference. wedge_player does not make that comparison and has already sent 751, or 0x02EF.
TEST(tick, tempo_0_is_not_programmed_again_on_the_first_tick) {
  driver_rig r;
  r.tune->tempo = 0;
  r.music->wedge_player();
  EXPECT_EQ(r.ports.text(), "out 0043 3c\nout 0040 ef\nout 0040 02\n");
  r.ports.clear();
  r.vector.fire();
  EXPECT_TRUE(r.ports.operations().empty());
}

// One track whose lines hold notes 1, 2, 3, ... (first-tick work only).
void load_counting_song(driver_rig& r, std::uint8_t speed,
                        std::vector<std::uint8_t> positions = {0}, std::uint8_t lines = 8) {
  // Both blocks name track id 1, which is the first chunk since ids count from 1, so they play the
  // same notes. Blocks store the index of their last line, hence lines - 1, and lines must be from
  // 1 to 254 for that value and the byte-sized loop counter to hold.
  module_layout layout;
  layout.speed = speed;
  layout.positions = std::move(positions);
  layout.blocks = {{static_cast<std::uint8_t>(lines - 1), {1}},
                   {static_cast<std::uint8_t>(lines - 1), {1}}};
  std::vector<std::uint8_t> chunk;
  for (std::uint8_t n = 1; n <= lines; ++n) chunk.push_back(n);
  layout.chunks = {chunk};
  ASSERT_TRUE(r.load(build_module(layout)));
}

TEST(update, a_line_lasts_speed_ticks_and_its_notes_start_on_the_first) {
  driver_rig r;
  load_counting_song(r, 6);
  r.music->start_playing();
  std::vector<int> lines;
  std::vector<bool> wrote;
  for (int tick = 0; tick < 13; ++tick) {
    r.music->update();
    lines.push_back(r.tune->current_line);
    wrote.push_back(!r.take_writes().empty());
  }
  EXPECT_EQ(lines, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(wrote, (std::vector<bool>{true, false, false, false, false, false, true, false, false,
                                      false, false, false, true}));
}

TEST(update, does_nothing_while_stopped) {
  driver_rig r;
  load_counting_song(r, 1);
  for (int tick = 0; tick < 5; ++tick) r.music->update();
  EXPECT_EQ(r.tune->current_line, 0);
  EXPECT_EQ(r.music->accumulated_ticks, 1);
  EXPECT_TRUE(r.ports.operations().empty());
}

TEST(update, speed_0_moves_on_every_tick_from_the_first) {
  driver_rig r;
  load_counting_song(r, 0);
  r.music->start_playing();
  r.music->update();
  EXPECT_EQ(r.tune->current_line, 1);
  r.music->update();
  EXPECT_EQ(r.tune->current_line, 2);
}

// After four ticks the counter is past the new speed of 2. The line must end when the count
// exceeds the speed; a test for equality would miss it and the line would run on.
TEST(update, a_lowered_speed_ends_the_line_on_the_next_tick) {
  driver_rig r;
  load_counting_song(r, 6);
  r.music->start_playing();
  for (int tick = 0; tick < 4; ++tick) r.music->update();
  r.tune->speed = 2;
  r.music->update();
  EXPECT_EQ(r.tune->current_line, 1);
}

TEST(update, a_pending_jump_replaces_the_next_line_change) {
  driver_rig r;
  load_counting_song(r, 2, {0, 1, 0}, 8);
  r.music->start_playing();
  r.music->update();
  r.music->jump_position = 1;
  r.music->update();
  EXPECT_EQ(r.tune->current_line, 0);
  r.music->update();
  EXPECT_EQ(r.tune->current_position, 1);
  EXPECT_EQ(r.tune->current_block, 1);
  EXPECT_EQ(r.tune->current_line, 0);
  EXPECT_EQ(r.music->jump_position, 0xFFFF);
  r.music->jump_position = 200;  // beyond the song: its last position
  r.music->update();
  r.music->update();
  EXPECT_EQ(r.tune->current_position, 2);
}

// Each entry is position × 10 + line, so 11 is the last line of the last position and the 0 after
// it is the wrap to the start.
TEST(update, the_song_loops_after_its_last_line) {
  driver_rig r;
  load_counting_song(r, 1, {0, 1}, 2);
  r.music->start_playing();
  std::vector<int> positions;
  for (int tick = 0; tick < 5; ++tick) {
    r.music->update();
    positions.push_back(r.tune->current_position * 10 + r.tune->current_line);
  }
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 10, 11, 0}));
}

// A song of n tracks, track t playing note t + 1 on its one line; reports
// channel -> note of the first tick's key-on writes.
std::map<int, int> routed(std::uint8_t card, std::uint8_t last_track, std::uint8_t last_left_track,
                          std::vector<int> empty_tracks = {}) {
  // The note is recovered from the register writes alone, so the result shows where a track really
  // sounded. Since each track has its own note, a swapped or dropped track changes the map.
  driver_rig r;
  module_layout layout;
  layout.card_type = card;
  layout.last_track = last_track;
  layout.last_left_track = last_left_track;
  module_layout::block_layout b{0, {}};
  for (std::uint16_t t = 0; t <= last_track; ++t) {
    const bool empty = std::find(empty_tracks.begin(), empty_tracks.end(), t) != empty_tracks.end();
    // Id 0 marks a track with no data, which should leave its channel silent.
    b.ids.push_back(empty ? 0 : static_cast<std::uint16_t>(t + 1));
    layout.chunks.push_back({static_cast<std::uint8_t>(t + 1)});
  }
  // Chunks for empty tracks must still be named: keep their ids on a second
  // block that is never played.
  layout.blocks = {b, {0, {}}};
  for (std::uint16_t t = 0; t <= last_track; ++t)
    layout.blocks[1].ids.push_back(static_cast<std::uint16_t>(t + 1));
  EXPECT_TRUE(r.load(build_module(layout)));
  r.music->start_playing();
  r.music->update();
  const music_driver& m = *r.music;
  // The table's B0 values lack the key-on bit 0x20; it is added here so that the pairs match what
  // is written when a note starts.
  std::map<std::pair<int, int>, int> note_of;  // (a0, b0) -> note
  for (int n = 1; n <= 96; ++n) note_of[{m.note_table[n].a0, m.note_table[n].b0 | 0x20}] = n;
  std::map<int, int> channels;
  // A note's A0 write comes before its B0 write, so the B0 write completes the pair. A pair not in
  // the table yields note 0, which no expected map contains, and so the comparison fails.
  std::map<int, int> a0_of;  // channel -> last A0
  for (const register_write& w : r.take_writes()) {
    // Port 0x222 is the second bank, whose nine channels count as 9 to 17.
    const int bank = (w.index_port == 0x222) ? 9 : 0;
    if (w.reg >= 0xA0 && w.reg <= 0xA8) a0_of[bank + w.reg - 0xA0] = w.value;
    if (w.reg >= 0xB0 && w.reg <= 0xB8) {
      const int ch = bank + w.reg - 0xB0;
      channels[ch] = note_of[{a0_of[ch], w.value}];
    }
  }
  return channels;
}

// Turns track-to-channel pairs into the channel-to-note form that routed returns; track t plays
// note t + 1.
std::map<int, int> expect_map(std::vector<std::pair<int, int>> track_to_channel) {
  std::map<int, int> m;
  for (auto [track, channel] : track_to_channel) m[channel] = track + 1;
  return m;
}

// Both ends are included: straight(4, 8, 5) sends tracks 4 to 8 to channels 9 to 13.
std::vector<std::pair<int, int>> straight(int first, int last, int channel_shift = 0) {
  std::vector<std::pair<int, int>> v;
  for (int t = first; t <= last; ++t) v.push_back({t, t + channel_shift});
  return v;
}

// Card 2 fills each bank from its own side of the split, up to nine tracks a side. With
// last_left_track 10, tracks 9 and 10 find no left channel and are dropped, while track 11 starts
// the right bank at channel 9. Cards 0 and 1 stop after nine tracks, card 3 ignores the split, and
// an empty track leaves a gap instead of shifting later ones.
TEST(routing, by_card_type) {
  auto join = [](std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  EXPECT_EQ(routed(2, 8, 3), expect_map(join(straight(0, 3), straight(4, 8, 5))));
  EXPECT_EQ(routed(2, 17, 10), expect_map(join(straight(0, 8), straight(11, 17, -2))));
  EXPECT_EQ(routed(2, 5, 8), expect_map(straight(0, 5)));
  EXPECT_EQ(routed(2, 5, 5), expect_map(straight(0, 5)));
  EXPECT_EQ(routed(2, 17, 0), expect_map(join(straight(0, 0), straight(1, 9, 8))));
  EXPECT_EQ(routed(0, 17, 0), expect_map(straight(0, 8)));
  EXPECT_EQ(routed(1, 17, 0), expect_map(straight(0, 8)));
  EXPECT_EQ(routed(3, 17, 4), expect_map(straight(0, 17)));
  EXPECT_EQ(routed(4, 17, 4), expect_map({}));
  EXPECT_EQ(routed(3, 5, 2, {1, 4}), expect_map({{0, 0}, {2, 2}, {3, 3}, {5, 5}}));
}

// The card type is changed after loading. The line change must not depend on any track having been
// played.
TEST(routing, a_card_type_with_no_tracks_still_moves_the_cursor) {
  driver_rig r;
  load_counting_song(r, 1);
  r.tune->card_type = 9;
  r.music->start_playing();
  r.music->update();
  r.music->update();
  EXPECT_EQ(r.tune->current_line, 1);
  EXPECT_TRUE(r.ports.operations().empty());
}

TEST(stop_effect, the_other_tracks_of_the_tick_still_play_then_the_song_is_still) {
  driver_rig r;
  module_layout layout;
  layout.speed = 1;
  layout.last_track = 1;
  layout.blocks = {{1, {1, 2}}};
  layout.chunks = {{0x80, 0x80, 0x0F, 0xFF, 0x01}, {0x31, 0x32}};
  ASSERT_TRUE(r.load(build_module(layout)));
  r.music->start_playing();
  r.music->update();
  EXPECT_EQ(r.music->playing, 0);
  EXPECT_EQ(r.take_writes().size(), 2u);  // track 1's note on channel 1
  EXPECT_EQ(r.music->accumulated_ticks, 2);
  r.music->update();
  EXPECT_TRUE(r.ports.operations().empty());
  EXPECT_EQ(r.tune->current_line, 0);
}

// Only the divisor of the new tempo is sent, so the tempo is compared after the line's effects
// have run, not before.
TEST(tempo_effect, reaches_the_timer_at_the_end_of_the_same_tick) {
  driver_rig r;
  module_layout layout;
  layout.blocks = {{0, {1}}};
  layout.chunks = {{0x80, 0x80, 0x0F, 0x01}};
  ASSERT_TRUE(r.load(build_module(layout)));
  r.music->wedge_player();
  r.music->programmed_tempo = 130;
  r.music->start_playing();
  r.ports.clear();
  r.vector.fire();
  EXPECT_EQ(r.ports.text(), "out 0043 3c\nout 0040 4e\nout 0040 fd\n");  // 64846
  EXPECT_EQ(r.music->programmed_tempo, 1);
}
}  // namespace

namespace {
// At speed 1 the six ticks are four lines of block 0 and two of block 1. Reading must stop at the
// chunk's end and start over with the new block. Note 53 needs one write because its B0 value is
// already on the chip.
TEST(track_bound, a_track_past_its_data_is_silent_until_the_next_block) {
  // Block 0 has 4 lines but its chunk only 2 events (sized by block 1).
  driver_rig r;
  module_layout layout;
  layout.speed = 1;
  layout.positions = {0, 1};
  layout.blocks = {{3, {1}}, {1, {1}}};
  layout.chunks = {{0x31, 0x35}};
  ASSERT_TRUE(r.load(build_module(layout)));
  r.music->start_playing();
  std::vector<std::size_t> writes;
  for (int tick = 0; tick < 6; ++tick) {
    r.music->update();
    writes.push_back(r.take_writes().size());
  }
  // Note 49 (A0, B0), note 53 (A0), silence, silence, note 49 again (A0).
  EXPECT_EQ(writes, (std::vector<std::size_t>{2, 1, 0, 0, 1, 1}));
  EXPECT_EQ(r.tune->current_position, 1);
}
}  // namespace

}  // namespace nuv
