// The engine's fixture modules (tests/fixtures/engine, made by its
// make_fixtures.py): good-* load, bad-* are rejected and change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "counting_events.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

namespace {
namespace fs = std::filesystem;

// A path that cannot be opened gives an empty vector, since the iterator over a failed stream
// equals the end iterator at once. The caller then sees a failed load, not a read error.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(engine_fixtures, good_ones_load_and_bad_ones_leave_the_song_alone) {
  const fs::path dir = fs::path(NUV_FIXTURES_DIR) / "engine";
  int good = 0;
  int bad = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".nuv") continue;
    const std::string name = entry.path().filename().string();
    counting_events events;
    song s(events);
    memory_file first(example_module());
    ASSERT_EQ(s.load_nuv(first), 1);
    // The pointer is kept so that the check after a rejected load asks for the same block object,
    // not for an equal copy.
    const block* before = s.blocks[0];
    memory_file file(read_file(entry.path()));
    if (name.rfind("bad-", 0) == 0) {
      ++bad;
      EXPECT_EQ(s.load_nuv(file), 0) << name;
      EXPECT_EQ(s.blocks[0], before) << name;
      EXPECT_STREQ(s.name, "A") << name;
    } else {
      ++good;
      EXPECT_EQ(s.load_nuv(file), 1) << name;
    }
  }
  // Minimum counts make an empty or half-filled directory a failure; without them the loop could
  // pass having checked nothing.
  EXPECT_GE(good, 2);
  EXPECT_GE(bad, 7);
}
}  // namespace

}  // namespace nuv
