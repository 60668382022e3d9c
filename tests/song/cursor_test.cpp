// The song cursor: jumps with their clamping, line advance and looping, the
// event walk, and the bound at the end of a track's data.
#include <gtest/gtest.h>

#include <vector>

#include "counting_events.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

namespace {
struct loaded_song {
  explicit loaded_song(const module_layout& layout) : s(events) {
    memory_file file(build_module(layout));
    loaded = s.load_nuv(file) == 1;
  }
  counting_events events;
  song s;
  bool loaded = false;
};

// Five positions over three blocks of 64, 16 and 8 lines; track 0 counts
// its lines with one-byte note events (note = line + 1 mod 96), track 1 is
// empty in block 1.
module_layout three_blocks() {
  module_layout layout;
  layout.last_track = 1;
  layout.positions = {0, 1, 2, 1, 0};
  layout.blocks = {{63, {1, 2}}, {15, {3, 0}}, {7, {4, 5}}};
  auto counting = [](std::size_t lines) {
    std::vector<std::uint8_t> c;
    for (std::size_t i = 0; i < lines; ++i) c.push_back(static_cast<std::uint8_t>(i % 96 + 1));
    return c;
  };
  layout.chunks = {counting(64), repeat_event({0x80 | 5, 0x80 | 1, 0x01, 0x10}, 64), counting(16),
                   counting(8), repeat_event({0x01}, 8)};
  return layout;
}

TEST(skip_note, moves_over_one_event_of_each_shape) {
  struct shape {
    std::vector<std::uint8_t> bytes;
    std::size_t length;
  };
  const std::vector<shape> shapes = {
      {{0x05}, 1},
      {{0x85, 0x03}, 2},
      {{0x80, 0x80, 0x00, 0x00}, 4},
      {{0x85, 0x83, 0x81, 0x10, 0x02, 0x20}, 6},
      {{0x85, 0x83, 0x81, 0xFF, 0x82, 0x80, 0x01, 0x00}, 8},  // parameters with bit 7 are not flags
  };
  for (const shape& sh : shapes) {
    std::vector<std::uint8_t> track = sh.bytes;
    track.push_back(0x01);  // a following event, so the walk does not reach the end
    unsigned char* cursor = track.data();
    song::skip_note(cursor, track.data() + track.size());
    EXPECT_EQ(cursor, track.data() + sh.length) << sh.length;
  }
  unsigned char* none = nullptr;
  song::skip_note(none, nullptr);
  EXPECT_EQ(none, nullptr);
}

TEST(skip_note, a_cursor_that_reaches_the_end_of_its_data_becomes_null) {
  std::vector<std::uint8_t> one_event{0x85, 0x83, 0x81, 0x10, 0x02, 0x20};
  unsigned char* cursor = one_event.data();
  song::skip_note(cursor, one_event.data() + one_event.size());
  EXPECT_EQ(cursor, nullptr);

  // An event cut by the end of the buffer: the walk stops there.
  std::vector<std::uint8_t> cut{0x85, 0x83, 0x81};
  cursor = cut.data();
  song::skip_note(cursor, cut.data() + cut.size());
  EXPECT_EQ(cursor, nullptr);
}

TEST(position_jump, clamps_the_position_and_the_block_of_the_order_list) {
  module_layout layout = three_blocks();
  layout.positions = {0, 1, 2, 1, 7};  // position 4 names a block that does not exist
  loaded_song l(layout);
  ASSERT_TRUE(l.loaded);
  l.s.position_jump(200, 0);
  EXPECT_EQ(l.s.current_position, 4);
  EXPECT_EQ(l.s.current_block, 2);
  EXPECT_EQ(l.s.track_cursors[0], l.s.blocks[2]->tracks[0]);
  EXPECT_EQ(l.events.forbid_count, 0);
}

TEST(block_jump, to_a_line_beyond_the_block_ends_on_its_last_line) {
  loaded_song l(three_blocks());
  ASSERT_TRUE(l.loaded);
  l.s.block_jump(1, 1000);
  EXPECT_EQ(l.s.current_block, 1);
  EXPECT_EQ(l.s.current_line, 15);
  EXPECT_EQ(l.s.current_position, 0);  // a block jump leaves the position alone
  EXPECT_EQ(l.s.track_cursors[0], l.s.blocks[1]->tracks[0] + 15);
  EXPECT_EQ(l.s.track_cursors[1], nullptr);
}

TEST(block_jump, walks_every_track_to_the_line) {
  loaded_song l(three_blocks());
  ASSERT_TRUE(l.loaded);
  l.s.block_jump(0, 63);
  EXPECT_EQ(l.s.track_cursors[0], l.s.blocks[0]->tracks[0] + 63);
  EXPECT_EQ(l.s.track_cursors[1], l.s.blocks[0]->tracks[1] + 63 * 4);
  EXPECT_EQ(*l.s.track_cursors[0], 64);
}

TEST(block_jump, resets_the_tick_count_inside_a_bracket) {
  loaded_song l(three_blocks());
  const int resets = l.events.resets;
  l.events.deepest = 0;
  l.s.position_jump(2, 3);
  EXPECT_EQ(l.events.resets, resets + 1);
  EXPECT_EQ(l.events.deepest, 2);
  EXPECT_EQ(l.events.forbid_count, 0);
}

TEST(advance_line, moves_every_track_one_event_within_a_block) {
  loaded_song l(three_blocks());
  ASSERT_TRUE(l.loaded);
  l.s.position_jump(0, 10);
  const int resets = l.events.resets;
  l.s.advance_line();
  EXPECT_EQ(l.s.current_line, 11);
  EXPECT_EQ(l.s.current_position, 0);
  EXPECT_EQ(*l.s.track_cursors[0], 12);
  EXPECT_EQ(l.s.track_cursors[1], l.s.blocks[0]->tracks[1] + 11 * 4);
  EXPECT_EQ(l.events.resets, resets);  // no jump: the tick count is the scheduler's business
}

TEST(advance_line, goes_from_the_last_line_to_the_next_position) {
  loaded_song l(three_blocks());
  l.s.position_jump(1, 15);
  l.s.advance_line();
  EXPECT_EQ(l.s.current_position, 2);
  EXPECT_EQ(l.s.current_block, 2);
  EXPECT_EQ(l.s.current_line, 0);
  EXPECT_EQ(l.s.track_cursors[0], l.s.blocks[2]->tracks[0]);
}

TEST(advance_line, loops_from_the_last_position_to_position_0) {
  loaded_song l(three_blocks());
  l.s.position_jump(4, 63);
  const int resets = l.events.resets;
  l.s.advance_line();
  EXPECT_EQ(l.s.current_position, 0);
  EXPECT_EQ(l.s.current_line, 0);
  EXPECT_EQ(l.s.current_block, 0);
  EXPECT_EQ(l.events.resets, resets + 1);
}

TEST(track_bound, a_block_longer_than_its_chunk_falls_silent_past_the_data) {
  // Chunk 1 is sized by block 1 (2 lines) but block 0 plays it for 4 lines:
  // after its two events the track has nothing more in this block.
  module_layout layout;
  layout.positions = {0, 1};
  layout.blocks = {{3, {1}}, {1, {1}}};
  layout.chunks = {{0x10, 0x11}};
  loaded_song l(layout);
  ASSERT_TRUE(l.loaded);
  ASSERT_EQ(l.s.blocks[0]->track_bytes[0], 2u);
  EXPECT_EQ(*l.s.track_cursors[0], 0x10);
  l.s.advance_line();
  EXPECT_EQ(*l.s.track_cursors[0], 0x11);
  l.s.advance_line();
  EXPECT_EQ(l.s.track_cursors[0], nullptr);
  l.s.advance_line();
  EXPECT_EQ(l.s.track_cursors[0], nullptr);
  EXPECT_EQ(l.s.current_line, 3);
  l.s.advance_line();  // the next block has its data again
  EXPECT_EQ(l.s.current_position, 1);
  EXPECT_EQ(*l.s.track_cursors[0], 0x10);
  // A jump straight to a line past the data is silent as well.
  l.s.block_jump(0, 3);
  EXPECT_EQ(l.s.track_cursors[0], nullptr);
}

TEST(track_bound, a_track_id_from_32768_on_keeps_64_blank_lines_then_falls_silent) {
  module_layout layout;
  layout.blocks = {{99, {0x8001}}};
  loaded_song l(layout);
  ASSERT_TRUE(l.loaded);
  ASSERT_EQ(l.s.blocks[0]->track_bytes[0], 256u);
  l.s.block_jump(0, 63);
  EXPECT_EQ(l.s.track_cursors[0], l.s.blocks[0]->tracks[0] + 63 * 4);
  l.s.advance_line();
  EXPECT_EQ(l.s.current_line, 64);
  EXPECT_EQ(l.s.track_cursors[0], nullptr);
  l.s.block_jump(0, 99);
  EXPECT_EQ(l.s.track_cursors[0], nullptr);
}
}  // namespace

}  // namespace nuv
