// A module loaded for the tool keeps only the bytes its loader reads: a
// file padded far beyond its last chunk costs no more memory than the
// module, and every later pass over the kept bytes plays the same song.
#include "tool/lib/loaded_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/song_length.h"
#include "module_builder.h"
#include "test_support.h"
#include "tool/lib/export_job.h"

namespace nuv {

namespace {

using namespace test_support;

TEST(loaded_module, keeps_the_module_and_lets_the_padding_go) {
  module_recipe recipe;
  recipe.tracks = 2;
  recipe.order = {0, 1};
  recipe.blocks = {blank_block(2, 4), blank_block(2, 3)};
  recipe.blocks[0].tracks[0][0] = ev(37, 1);
  recipe.blocks[1].tracks[1][2] = ev(49, 1, {{11, 0}});  // back to the start
  const std::vector<std::uint8_t> module = build_module(recipe);
  scratch_dir dir;
  struct row {
    const char* what;
    std::vector<std::uint8_t> after;
  };
  const row rows[] = {
      {"nothing after the module", {}},
      {"a few stray bytes", {0x12, 0x34, 0x56}},
      {"padded with 4 MiB", std::vector<std::uint8_t>(4u << 20, 0xAB)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::uint8_t> file = module;
    file.insert(file.end(), r.after.begin(), r.after.end());
    const std::string path = dir.file("song.nuv");
    write_bytes(path, file);
    loaded_module m;
    std::string error;
    ASSERT_TRUE(load_module(path, m, &error)) << error;
    EXPECT_EQ(m.bytes, module);
    EXPECT_LE(m.bytes.capacity(), module.size()) << "the padding's memory is given back";
    // Length search and export play the kept bytes as they play the file.
    const song_length from_kept = find_song_length(m.bytes);
    const song_length from_file = find_song_length(file);
    EXPECT_EQ(from_kept.ending, from_file.ending);
    EXPECT_EQ(from_kept.end_clock, from_file.end_clock);
    EXPECT_EQ(from_kept.loop_clock, from_file.loop_clock);
    const play_span span = plan_span(from_file, play_request{});
    EXPECT_EQ(make_vgm(m.bytes, span), make_vgm(file, span));
  }
}

}  // namespace

}  // namespace nuv
