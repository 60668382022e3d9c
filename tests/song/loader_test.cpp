// The loader on good modules: one small file per feature of the format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counting_events.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

namespace {
// Members are built in the order they are declared, so events has to stay above s, whose
// constructor takes it. One rig can load several modules in turn into the same song.
struct loader_rig {
  counting_events events;
  song s{events};
  std::uint16_t load(const std::vector<std::uint8_t>& bytes) {
    memory_file file(bytes);
    const std::uint16_t result = s.load_nuv(file);
    // The memory_file ends with this call, so its read mark is copied out for tests that check
    // where the loader stopped reading.
    furthest = file.furthest_read();
    return result;
  }
  std::uint64_t furthest = 0;
};

// Copies n bytes out so that they compare by value and print on failure. The caller must know that
// n bytes are there, as p carries no length.
std::vector<std::uint8_t> events_of(const unsigned char* p, std::size_t n) {
  return {p, p + n};
}

// The 52 bytes are 8 of magic and marker, 2 of name, 14 empty comment lines, 7 header values, 12
// for the instrument, 2 for the order list, 4 for the block and 3 for the chunk.
TEST(loader, reads_the_52_byte_example) {
  const std::vector<std::uint8_t> bytes = example_module();
  ASSERT_EQ(bytes.size(), 52u);
  loader_rig r;
  ASSERT_EQ(r.load(bytes), 1);
  const song& s = r.s;
  EXPECT_STREQ(s.name, "A");
  EXPECT_EQ(s.bd_value, 0);
  EXPECT_EQ(s.last_track, 0);
  EXPECT_EQ(s.tempo, 130);
  EXPECT_EQ(s.speed, 6);
  EXPECT_EQ(s.card_type, 0);
  EXPECT_EQ(s.last_left_track, 0);
  EXPECT_EQ(s.last_instrument, 1);
  EXPECT_EQ(s.last_position, 0);
  EXPECT_EQ(s.last_block, 0);
  const block& b = *s.blocks[0];
  EXPECT_EQ(b.last_line, 1);
  ASSERT_NE(b.tracks[0], nullptr);
  EXPECT_EQ(b.track_bytes[0], 3u);
  EXPECT_EQ(events_of(b.tracks[0], 3), (std::vector<std::uint8_t>{0xB1, 0x01, 0x7F}));
  for (std::size_t t = 1; t < 18; ++t) {
    EXPECT_EQ(b.tracks[t], nullptr);
    EXPECT_EQ(b.track_bytes[t], 0u);
  }
  EXPECT_EQ(s.current_position, 0);
  EXPECT_EQ(s.current_line, 0);
  EXPECT_EQ(s.track_cursors[0], b.tracks[0]);
  EXPECT_EQ(r.furthest, 52u);
}

TEST(loader, stores_the_instrument_bytes_in_file_order) {
  module_layout layout;
  layout.instruments = {
      {"Bass", {0x21, 0x42, 0x63, 0x84, 0x05, 0x26, 0x47, 0x68, 0x89, 0x0A, 0x3B}},
      {"Thirty characters of name....!", distinct_registers(0x50)}};
  layout.blocks = {{0, {0}}};
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  const instrument& i = *r.s.instruments[1];
  EXPECT_STREQ(i.name, "Bass");
  // Listed as the file stores them: the five modulator bytes, the five carrier bytes, then C0.
  // Distinct values make two swapped fields show up.
  const std::vector<int> images{i.mod_20, i.mod_40, i.mod_60, i.mod_80, i.mod_e0, i.car_20,
                                i.car_40, i.car_60, i.car_80, i.car_e0, i.c0};
  EXPECT_EQ(images,
            (std::vector<int>{0x21, 0x42, 0x63, 0x84, 0x05, 0x26, 0x47, 0x68, 0x89, 0x0A, 0x3B}));
  // Thirty characters is the longest instrument name that loads; the bad-input tests have 31
  // rejected.
  EXPECT_STREQ(r.s.instruments[2]->name, "Thirty characters of name....!");
  // The last of the eleven registers counted up from 0x50: 0x50 + 10 = 0x5A.
  EXPECT_EQ(r.s.instruments[2]->c0, 0x5A);
  EXPECT_EQ(r.s.last_instrument, 2);
}

TEST(loader, with_no_instruments_keeps_only_the_silent_one) {
  module_layout layout;
  layout.blocks = {{0, {0}}};
  loader_rig r;
  // Taken before the load, because slot 0 does not come from the file: the first instrument stored
  // there goes into slot 1.
  instrument* silent = r.s.instruments[0];
  ASSERT_EQ(r.load(build_module(layout)), 1);
  EXPECT_EQ(r.s.last_instrument, 0);
  EXPECT_EQ(r.s.instruments[0], silent);  // the silent instrument lives as long as the song
  EXPECT_EQ(r.s.instruments[0]->mod_60, 0xFF);
}

TEST(loader, keeps_the_name_and_the_comment_lines_and_shrinks_the_comment) {
  module_layout layout;
  layout.name = std::string(50, 'n');
  layout.comment = {"first", "", "third line"};
  layout.comment.resize(14);
  layout.blocks = {{0, {0}}};
  loader_rig r;
  // The name has to be written into the buffer the song already owns, so a pointer to it taken
  // before a load still holds afterwards.
  char* name_buffer = r.s.name;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  EXPECT_EQ(r.s.name, name_buffer);
  EXPECT_EQ(std::string(r.s.name), std::string(50, 'n'));
  ASSERT_EQ(r.s.comment_bytes, 6 + 1 + 11 + 11);
  EXPECT_STREQ(r.s.comment_lines, "first");
  EXPECT_STREQ(r.s.comment_lines + 6, "");
  EXPECT_STREQ(r.s.comment_lines + 7, "third line");
  EXPECT_EQ(r.s.comment_lines[r.s.comment_bytes - 1], 0);

  // Loading into the same song again takes the comment from 29 bytes down to 14, one terminator
  // per line.
  layout.comment = std::vector<std::string>(14);
  ASSERT_EQ(r.load(build_module(layout)), 1);
  EXPECT_EQ(r.s.comment_bytes, 14);
}

TEST(loader, reads_the_header_and_order_list_as_stored) {
  module_layout layout;
  layout.bd_value = 0xE0;
  layout.last_track = 17;
  layout.tempo = 0;
  layout.speed = 255;
  layout.card_type = 200;  // no known card: loads all the same
  layout.last_left_track = 250;
  layout.positions = {1, 0, 99, 1};  // 99 names no block and is kept as it is
  // A last track of 17 means 18 ids per block. With fewer, the reader would take the next block's
  // bytes as ids and lose its place.
  layout.blocks = {{0, std::vector<std::uint16_t>(18, 0)}, {0, std::vector<std::uint16_t>(18, 0)}};
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  EXPECT_EQ(r.s.bd_value, 0xE0);
  EXPECT_EQ(r.s.last_track, 17);
  EXPECT_EQ(r.s.tempo, 0);
  EXPECT_EQ(r.s.speed, 255);
  EXPECT_EQ(r.s.card_type, 200);
  EXPECT_EQ(r.s.last_left_track, 250);
  EXPECT_EQ(r.s.last_position, 3);
  EXPECT_EQ(
      (std::vector<int>{r.s.positions[0], r.s.positions[1], r.s.positions[2], r.s.positions[3]}),
      (std::vector<int>{1, 0, 99, 1}));
  EXPECT_EQ(r.s.current_block, 1);  // position 0 plays block 1
}

TEST(loader, sizes_each_chunk_by_the_highest_numbered_block_that_names_it) {
  // Id 5 in block 0 (64 lines) and block 3 (16 lines): 16 events. Id 2 in
  // block 1 (16 lines) and block 4 (64 lines): 64 events.
  module_layout layout;
  layout.blocks = {{63, {5}}, {15, {2}}, {0, {1}}, {15, {5}}, {63, {2}}, {0, {3}}, {0, {4}}};
  // Chunks carry no length, so their sizes come from the blocks. If id 2 were sized by block 1 at
  // 16 lines, reading of id 3 would begin inside the 0x85 0x02 pairs and the later checks on 0x03
  // and 0x07 would fail.
  layout.chunks = {
      {0x01}, repeat_event({0x85, 0x02}, 64), {0x03}, {0x04}, repeat_event({0x07}, 16)};
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  // Block 0 has 64 lines but shares the 16 one-byte events sized by block 3.
  EXPECT_EQ(r.s.blocks[0]->track_bytes[0], 16u);
  EXPECT_EQ(r.s.blocks[3]->tracks[0], r.s.blocks[0]->tracks[0]);
  EXPECT_EQ(r.s.blocks[1]->track_bytes[0], 128u);
  EXPECT_EQ(r.s.blocks[4]->tracks[0], r.s.blocks[1]->tracks[0]);
  EXPECT_EQ(*r.s.blocks[5]->tracks[0], 0x03);
  EXPECT_EQ(*r.s.blocks[0]->tracks[0], 0x07);
}

TEST(loader, shares_one_buffer_between_tracks_of_a_block_and_leaves_id_0_empty) {
  module_layout layout;
  layout.last_track = 3;
  layout.blocks = {{0, {1, 0, 1, 2}}};
  layout.chunks = {{0x85, 0x81, 0x81, 0x10, 0x03, 0xFF},
                   {0x7F}};  // parameter bytes above 0x7F are data
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  const block& b = *r.s.blocks[0];
  EXPECT_EQ(b.tracks[0], b.tracks[2]);
  // One line means one event, here 6 bytes long: 0x85 and the first 0x81 each say more follows,
  // the second 0x81 is an effect with parameter 0x10, and 0x03 has its high bit clear, so it is
  // the last effect, with 0xFF as its parameter.
  EXPECT_EQ(b.track_bytes[0], 6u);
  EXPECT_EQ(b.tracks[1], nullptr);
  EXPECT_EQ(b.track_bytes[1], 0u);
  EXPECT_EQ(b.track_bytes[3], 1u);
  EXPECT_EQ(r.s.track_cursors[1], nullptr);
}

TEST(loader, gives_a_one_line_block_one_event_per_chunk) {
  module_layout layout;
  layout.blocks = {{0, {1}}};
  layout.chunks = {{0x80, 0x80, 0x00, 0x00}};
  std::vector<std::uint8_t> bytes = build_module(layout);
  // Measured before the three extra bytes go on, so that the furthest read can be compared with
  // the true end of the module.
  const std::size_t module_end = bytes.size();
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});  // never read
  loader_rig r;
  ASSERT_EQ(r.load(bytes), 1);
  EXPECT_EQ(r.s.blocks[0]->last_line, 0);
  EXPECT_EQ(r.s.blocks[0]->track_bytes[0], 4u);
  EXPECT_EQ(r.furthest, module_end);
}

TEST(loader, keeps_blank_data_for_track_ids_from_32768_on) {
  module_layout layout;
  layout.last_track = 1;
  layout.blocks = {{3, {0x8000, 1}}};
  // One chunk is enough, for id 1: id 0x8000 takes no bytes from the file.
  layout.chunks = {repeat_event({0x01}, 4)};
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  const block& b = *r.s.blocks[0];
  ASSERT_NE(b.tracks[0], nullptr);
  // Blank data has the fixed size of 64 lines of 4 bytes, though this block has 4 lines.
  EXPECT_EQ(b.track_bytes[0], 256u);
  EXPECT_EQ(events_of(b.tracks[0], 4), (std::vector<std::uint8_t>{0x80, 0x80, 0, 0}));
  EXPECT_EQ(b.track_bytes[1], 4u);
}

TEST(loader, loads_chunks_longer_than_65535_bytes_and_past_offset_65535) {
  // Chunk 1: 256 events of 400 bytes each (102,400 bytes); chunk 2 starts
  // beyond offset 65535.
  std::vector<std::uint8_t> long_event{0x81, 0x81};
  for (int pair = 0; pair < 198; ++pair) long_event.insert(long_event.end(), {0x81, 0x20});
  // The clear high bit of 0x01 ends the event. Its length is 2 + 198 x 2 + 2 = 400 bytes.
  long_event.insert(long_event.end(), {0x01, 0x20});
  ASSERT_EQ(long_event.size(), 400u);
  module_layout layout;
  layout.last_track = 1;
  layout.blocks = {{255, {1, 2}}};
  layout.chunks = {repeat_event(long_event, 256), repeat_event({0x33}, 256)};
  loader_rig r;
  ASSERT_EQ(r.load(build_module(layout)), 1);
  const block& b = *r.s.blocks[0];
  EXPECT_EQ(b.track_bytes[0], 102400u);
  EXPECT_EQ(b.track_bytes[1], 256u);
  EXPECT_EQ(b.tracks[1][255], 0x33);
  r.s.block_jump(0, 255);
  EXPECT_EQ(r.s.track_cursors[0], b.tracks[0] + 255 * 400);
}

TEST(loader, replaces_the_previous_module) {
  loader_rig r;
  ASSERT_EQ(r.load(example_module()), 1);
  module_layout layout;
  layout.name = "second";
  layout.last_track = 2;
  layout.positions = {0, 0};
  layout.blocks = {{7, {1, 1, 0}}};
  layout.chunks = {repeat_event({0x02}, 8)};
  ASSERT_EQ(r.load(build_module(layout)), 1);
  EXPECT_STREQ(r.s.name, "second");
  // The first module had one instrument and this one has none, so a count left over from the old
  // module would read 1.
  EXPECT_EQ(r.s.last_instrument, 0);
  EXPECT_EQ(r.s.last_position, 1);
  EXPECT_EQ(r.s.blocks[0]->track_bytes[0], 8u);
  EXPECT_EQ(r.s.track_cursors[1], r.s.blocks[0]->tracks[0]);
}
}  // namespace

}  // namespace nuv
