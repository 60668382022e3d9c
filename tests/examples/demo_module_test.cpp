// The committed demo module is what its score compiles to, and it is a song
// the player's own loader reads and can walk to the end of every block.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "score_compiler.h"

#ifdef NUV_HAVE_SONG
#include "platform/test/memory_file.h"
#include "song/cursor_events.h"
#include "song/song.h"

namespace nuv {
#endif

namespace {

std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(demo_module, committed_module_is_the_compiled_score) {
  const std::string score = read_text(NUV_DEMO_SCORE);
  ASSERT_FALSE(score.empty()) << NUV_DEMO_SCORE;
  const auto result = nuv_score::compile_score(score);
  for (const auto& e : result.errors) ADD_FAILURE() << "demo.score:" << e.line << ": " << e.message;
  for (const auto& w : result.warnings) {
    ADD_FAILURE() << "demo.score:" << w.line << ": warning: " << w.message;
  }
  const std::vector<std::uint8_t> committed = read_bytes(NUV_DEMO_MODULE);
  ASSERT_FALSE(committed.empty()) << NUV_DEMO_MODULE;
  EXPECT_TRUE(result.module == committed)
      << "examples/demo.nuv is not what examples/demo.score compiles to; run\n"
         "  nuv_make_module examples/demo.score examples/demo.nuv";
}

// The build compiles the score with nuv_make_module itself.
TEST(demo_module, module_built_from_the_score_matches_the_committed_one) {
  const std::vector<std::uint8_t> built = read_bytes(NUV_BUILT_DEMO_MODULE);
  ASSERT_FALSE(built.empty()) << NUV_BUILT_DEMO_MODULE;
  EXPECT_TRUE(built == read_bytes(NUV_DEMO_MODULE));
}

#ifdef NUV_HAVE_SONG
// Walks every line of every position with the player's cursor, as playback
// does: no track may run out of data before its block ends, and the song
// loops back to its first position. Adds up the playing time from the tempo
// and speed in force on each line (effects 9 and 15 on a line's first tick).
TEST(demo_module, loads_and_plays_every_line_for_45_to_90_seconds) {
  memory_file file(read_bytes(NUV_DEMO_MODULE));
  no_cursor_events events;
  song s(events);
  ASSERT_EQ(s.load_nuv(file), 1);
  EXPECT_EQ(s.card_type, 3);
  EXPECT_EQ(s.last_track, 14);
  EXPECT_EQ(s.last_left_track, 6);
  EXPECT_STREQ(s.name, "Four Corners");

  std::uint32_t tempo = s.tempo;
  std::uint32_t speed = s.speed;
  double seconds = 0;
  std::size_t lines = 0;
  for (std::uint16_t position = 0; position <= s.last_position; ++position) {
    ASSERT_EQ(s.current_position, position);
    ASSERT_EQ(s.current_line, 0);
    const std::uint16_t last_line = s.blocks[s.current_block]->last_line;
    for (std::uint16_t line = 0; line <= last_line; ++line, ++lines) {
      ASSERT_EQ(s.current_line, line);
      for (std::size_t t = 0; t <= s.last_track; ++t) {
        const unsigned char* e = s.track_cursors[t];
        if (s.blocks[s.current_block]->tracks[t] != nullptr) {
          ASSERT_NE(e, nullptr) << "position " << position << " line " << line << " track " << t;
        }
        if (e == nullptr || (e[0] & 0x80) == 0 || (e[1] & 0x80) == 0) continue;
        for (const unsigned char* pair = e + 2;; pair += 2) {
          const int number = pair[0] & 0x7F;
          if (number == 9) speed = pair[1];
          if (number == 15 && pair[1] != 0 && pair[1] != 255) tempo = pair[1];
          if ((pair[0] & 0x80) == 0) break;
        }
      }
      const double ticks_per_second = 1193182.0 / static_cast<double>(2982950 / (tempo + 45));
      seconds += static_cast<double>(speed) / ticks_per_second;
      s.advance_line();
    }
  }
  EXPECT_EQ(s.current_position, 0) << "the song loops to its start";
  EXPECT_EQ(lines, 512u);
  EXPECT_GE(seconds, 45.0);
  EXPECT_LE(seconds, 90.0);
}
#endif

}  // namespace

}  // namespace nuv
