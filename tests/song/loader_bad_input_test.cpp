// Files that are not modules, or damaged ones: each is rejected with the song
// left exactly as it was, and no read or write leaves a buffer.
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
// What a caller can see of a song.
struct song_snapshot {
  explicit song_snapshot(const song& s)
      : name(s.name),
        comment(s.comment_lines, s.comment_lines + s.comment_bytes),
        counts{s.last_block,    s.last_position, s.last_instrument, s.last_left_track,
               s.last_track,    s.tempo,         s.speed,           s.current_position,
               s.current_block, s.current_line},
        card_type(s.card_type),
        bd_value(s.bd_value),
        blocks(s.blocks, s.blocks + song::k_max_blocks),
        instruments(s.instruments, s.instruments + song::k_instrument_slots),
        cursors(s.track_cursors, s.track_cursors + song::k_max_tracks),
        positions(s.positions, s.positions + song::k_max_positions) {
    for (std::size_t b = 0; b <= s.last_block; ++b) {
      tracks.insert(tracks.end(), s.blocks[b]->tracks, s.blocks[b]->tracks + block::k_track_slots);
    }
  }
  bool operator==(const song_snapshot&) const = default;

  std::string name;
  std::vector<char> comment;
  std::vector<int> counts;
  int card_type;
  int bd_value;
  std::vector<block*> blocks;
  std::vector<instrument*> instruments;
  std::vector<unsigned char*> cursors;
  std::vector<std::uint16_t> positions;
  std::vector<unsigned char*> tracks;
};

struct loader_rig {
  counting_events events;
  song s{events};
  std::uint16_t load(const std::vector<std::uint8_t>& bytes) {
    memory_file file(bytes);
    return s.load_nuv(file);
  }
};

// A module that uses every piece of the format, as the song loaded before the
// bad files.
module_layout rich_module() {
  module_layout layout;
  layout.name = "rich";
  layout.comment = {"a", "comment"};
  layout.comment.resize(14);
  layout.last_track = 2;
  layout.card_type = 3;
  layout.instruments = {{"one", distinct_registers(0x10)}, {"two", distinct_registers(0x30)}};
  layout.positions = {0, 1, 0};
  layout.blocks = {{3, {1, 0, 2}}, {1, {2, 0x9000, 1}}};
  // Both chunks are sized by block 1: two events each.
  layout.chunks = {{0x85, 0x01, 0x85, 0x81, 0x03, 0x40},
                   repeat_event({0x81, 0x82, 0x81, 0x10, 0x0C, 0x3F}, 2)};
  return layout;
}

void expect_rejected_and_unchanged(const std::vector<std::uint8_t>& bad, const std::string& what) {
  loader_rig r;
  ASSERT_EQ(r.load(build_module(rich_module())), 1);
  r.s.position_jump(1, 1);
  const song_snapshot before(r.s);
  EXPECT_EQ(r.load(bad), 0) << what;
  EXPECT_TRUE(song_snapshot(r.s) == before) << what;
  // Still playable: from position 1, line 1 the cursor walks to the end of
  // the song (5 lines), loops and goes once more through all 10 lines.
  for (int line = 0; line < 15; ++line) r.s.advance_line();
  EXPECT_EQ(r.s.current_position, 0) << what;
  EXPECT_EQ(r.s.current_line, 0) << what;
  EXPECT_EQ(r.s.track_cursors[0], r.s.blocks[0]->tracks[0]) << what;
  // And the next good file loads.
  EXPECT_EQ(r.load(example_module()), 1) << what;
  EXPECT_STREQ(r.s.name, "A");
}

TEST(not_a_module, wrong_magic_or_marker_is_rejected) {
  const std::vector<std::uint8_t> good = example_module();
  std::vector<std::uint8_t> lower = good;
  std::memcpy(lower.data(), "nuv-jex", 7);
  std::vector<std::uint8_t> marker = good;
  marker[7] = 0x01;
  expect_rejected_and_unchanged(lower, "lower-case magic");
  expect_rejected_and_unchanged(marker, "byte 7 not 0");
  expect_rejected_and_unchanged({'N', 'U', 'V', '-', 'J', 'E', 'X'}, "only the magic");
  expect_rejected_and_unchanged({}, "empty file");
  expect_rejected_and_unchanged({'N', 'U', 'V'}, "short file");
}

TEST(damaged_module, every_cut_short_file_is_rejected) {
  const std::vector<std::uint8_t> good = build_module(rich_module());
  for (std::size_t size = 0; size < good.size(); ++size) {
    expect_rejected_and_unchanged({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)},
                                  "cut at " + std::to_string(size));
  }
  loader_rig r;
  EXPECT_EQ(r.load(good), 1);
}

TEST(damaged_module, counts_beyond_the_arrays_are_rejected) {
  struct case_ {
    const char* what;
    void (*damage)(module_layout&);
  };
  const case_ cases[] = {
      {"18 tracks plus one",
       [](module_layout& m) {
         m.last_track = 18;
         m.blocks = {{0, std::vector<std::uint16_t>(19, 0)}};
         m.chunks.clear();
       }},
      {"36 instruments",
       [](module_layout& m) {
         m.instruments.assign(36, {"", distinct_registers(1)});
       }},
      {"101 positions", [](module_layout& m) { m.positions.assign(101, 0); }},
      {"101 blocks",
       [](module_layout& m) {
         m.blocks.assign(101, {0, {0, 0, 0}});
         m.chunks.clear();
       }},
  };
  for (const case_& c : cases) {
    module_layout layout = rich_module();
    c.damage(layout);
    expect_rejected_and_unchanged(build_module(layout), c.what);
  }
}

TEST(damaged_module, texts_longer_than_their_buffers_are_rejected) {
  module_layout long_name = rich_module();
  long_name.name = std::string(51, 'x');
  expect_rejected_and_unchanged(build_module(long_name), "song name of 51 characters");

  module_layout long_instrument = rich_module();
  long_instrument.instruments[1].name = std::string(31, 'y');
  expect_rejected_and_unchanged(build_module(long_instrument), "instrument name of 31 characters");

  module_layout long_comment = rich_module();
  long_comment.comment.assign(14, std::string(55, 'c'));  // 14 x 56 = 784 bytes fit
  loader_rig r;
  EXPECT_EQ(r.load(build_module(long_comment)), 1);
  EXPECT_EQ(r.s.comment_bytes, 784);
  long_comment.comment[13] += 'c';  // 785
  expect_rejected_and_unchanged(build_module(long_comment), "comment of 785 bytes");
}

TEST(damaged_module, a_chunk_id_that_no_block_names_is_rejected) {
  module_layout layout = rich_module();
  layout.blocks[1].ids[2] = 3;  // ids 2 and 3 named, but 1 no longer
  layout.blocks[0].ids[0] = 0;
  expect_rejected_and_unchanged(build_module(layout), "id 1 named by no block");
}

TEST(damaged_module, a_largest_id_of_32767_is_read_and_stops) {
  // Ids from 1 to 32767 would need 32767 chunks: with only a few the file
  // ends, and the loader says so instead of running on.
  module_layout layout = rich_module();
  layout.blocks[0].ids[1] = 0x7FFF;
  expect_rejected_and_unchanged(build_module(layout), "id 32767");
}
}  // namespace

}  // namespace nuv
