// The empty song, the default and silent instruments, blank tracks, and the
// release of shared track buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "counting_events.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

namespace {
TEST(empty_song, holds_one_block_of_64_blank_lines_on_9_tracks) {
  counting_events events;
  song s(events);
  EXPECT_EQ(s.last_block, 0);
  EXPECT_EQ(s.last_position, 0);
  EXPECT_EQ(s.positions[0], 0);
  EXPECT_EQ(s.last_instrument, 1);
  EXPECT_EQ(s.last_track, 8);
  EXPECT_EQ(s.last_left_track, 3);
  EXPECT_EQ(s.card_type, 0);
  EXPECT_EQ(s.bd_value, 0);
  EXPECT_EQ(s.tempo, 130);
  EXPECT_EQ(s.speed, 6);
  EXPECT_STREQ(s.name, "");
  ASSERT_EQ(s.comment_bytes, 14);
  // Fourteen empty comment lines are stored as their terminators alone.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(s.comment_lines[i], 0);

  const block& b = *s.blocks[0];
  EXPECT_EQ(b.last_line, 63);
  for (std::size_t t = 0; t < 18; ++t) {
    if (t <= 8) {
      ASSERT_NE(b.tracks[t], nullptr);
      EXPECT_EQ(b.track_bytes[t], 256u);
      for (int line = 0; line < 64; ++line) {
        // A blank line is the four-byte event 0x80 0x80 0 0, so line n starts at 4 x n and 64
        // lines fill the 256 bytes.
        const unsigned char* e = b.tracks[t] + 4 * line;
        EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{0x80, 0x80, 0, 0}));
      }
    } else {
      EXPECT_EQ(b.tracks[t], nullptr);
      EXPECT_EQ(b.track_bytes[t], 0u);
    }
  }
  // Every track has a buffer of its own.
  std::set<const unsigned char*> distinct(b.tracks, b.tracks + 9);
  // A set drops equal pointers, so a count of nine shows that no two tracks share a buffer, as
  // tracks of a loaded module may.
  EXPECT_EQ(distinct.size(), 9u);
}

TEST(empty_song, starts_with_the_cursor_on_position_0_line_0) {
  counting_events events;
  song s(events);
  EXPECT_EQ(s.current_position, 0);
  EXPECT_EQ(s.current_block, 0);
  EXPECT_EQ(s.current_line, 0);
  // For tracks 9 to 17 this compares null with null: a track without data has a null cursor.
  for (std::size_t t = 0; t < 18; ++t) EXPECT_EQ(s.track_cursors[t], s.blocks[0]->tracks[t]);
  EXPECT_EQ(events.resets, 1);
  EXPECT_EQ(events.forbid_count, 0);
  EXPECT_EQ(events.deepest, 2);  // position jump around block jump
}

TEST(instruments, default_and_silent_voices_have_their_register_images) {
  counting_events events;
  song s(events);
  // Slot 1 holds the default voice and slot 0 the silent one. They differ in the 60 and 80 images
  // alone: 0xF0 and 0x77 in the default, 0xFF throughout in the silent one.
  const instrument& d = *s.instruments[1];
  const instrument& z = *s.instruments[0];
  const std::vector<int> default_images{d.mod_20, d.car_20, d.mod_40, d.car_40, d.mod_60, d.car_60,
                                        d.mod_80, d.car_80, d.mod_e0, d.car_e0, d.c0};
  EXPECT_EQ(default_images,
            (std::vector<int>{0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0}));
  const std::vector<int> silent_images{z.mod_20, z.car_20, z.mod_40, z.car_40, z.mod_60, z.car_60,
                                       z.mod_80, z.car_80, z.mod_e0, z.car_e0, z.c0};
  EXPECT_EQ(silent_images,
            (std::vector<int>{0x01, 0x01, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
  EXPECT_STREQ(d.name, "");
  EXPECT_STREQ(z.name, "");
}

TEST(wipe_old_song, keeps_instrument_0_the_counts_and_the_cursor) {
  counting_events events;
  song s(events);
  s.position_jump(0, 5);
  instrument* silent = s.instruments[0];
  s.wipe_old_song();
  EXPECT_EQ(s.instruments[0], silent);
  EXPECT_EQ(s.last_block, 0);
  EXPECT_EQ(s.last_instrument, 1);
  EXPECT_EQ(s.last_track, 8);
  EXPECT_EQ(s.current_line, 5);
  EXPECT_EQ(s.current_position, 0);
}

TEST(shared_buffers, are_released_once_however_many_slots_name_them) {
  // Chunk 1 is named by blocks 0, 2 and 5, twice within block 2; under the
  // address sanitizer a second release or a look into a destroyed block
  // fails the run.
  module_layout layout;
  layout.last_track = 2;
  layout.blocks = {{3, {1, 0, 2}}, {3, {2, 0, 0}}, {3, {1, 1, 2}},
                   {3, {0, 2, 0}}, {3, {2, 0, 0}}, {3, {0, 0, 1}}};
  // Each block has 4 lines, so both chunks hold four events whichever block sizes them.
  layout.chunks = {repeat_event({0x01}, 4), repeat_event({0x02}, 4)};
  counting_events events;
  // Held by pointer so that the song can be destroyed inside the test, at the reset below. The
  // events object is declared first because the song was built on it and must not outlive it.
  auto s = std::make_unique<song>(events);
  memory_file file(build_module(layout));
  ASSERT_EQ(s->load_nuv(file), 1);
  // This points into a buffer the song owns, so it must not be read after the reset.
  const unsigned char* one = s->blocks[0]->tracks[0];
  EXPECT_EQ(s->blocks[2]->tracks[0], one);
  EXPECT_EQ(s->blocks[2]->tracks[1], one);
  EXPECT_EQ(s->blocks[5]->tracks[2], one);
  // Id 2 is shared across blocks too, under different track numbers: track 0 of block 1 and track
  // 2 of block 0.
  EXPECT_EQ(s->blocks[1]->tracks[0], s->blocks[0]->tracks[2]);
  s.reset();
}
}  // namespace

}  // namespace nuv
