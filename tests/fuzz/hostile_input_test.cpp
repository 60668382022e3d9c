// What a hostile file may cost: the loader reads a huge file that is not a
// module no further than its first eight bytes, and a damaged one no further
// than its own end, once; the length search of a song that never comes back
// to an earlier state stops at its bound of one hour of song time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/song_length.h"
#include "platform/file_reader.h"
#include "song/cursor_events.h"
#include "song/song.h"

namespace nuv {

namespace {

// A file that is never held in memory: `size` bytes, the first ones given,
// the rest made by `fill` from the offset. It counts what is read.
class virtual_file final : public file_reader {
 public:
  virtual_file(std::vector<std::uint8_t> head, std::uint64_t size,
               std::function<std::uint8_t(std::uint64_t)> fill)
      : head_(std::move(head)), size_(size), fill_(std::move(fill)) {}

  int read_byte() override {
    if (at_ >= size_) return -1;
    ++delivered;
    return byte_at(at_++);
  }
  std::size_t read_bytes(std::uint8_t* into, std::size_t count) override {
    std::size_t n = 0;
    while (n < count && at_ < size_) into[n++] = byte_at(at_++);
    delivered += n;
    return n;
  }
  std::uint64_t tell() override { return at_; }
  bool seek(std::uint64_t offset) override {
    if (offset > size_) return false;
    at_ = offset;
    return true;
  }

  std::uint64_t delivered = 0;  // bytes handed to the reader, rereads included

 private:
  std::uint8_t byte_at(std::uint64_t offset) const {
    return offset < head_.size() ? head_[offset] : fill_(offset);
  }

  std::vector<std::uint8_t> head_;
  std::uint64_t size_;
  std::function<std::uint8_t(std::uint64_t)> fill_;
  std::uint64_t at_ = 0;
};

constexpr std::uint64_t k_tebibyte = std::uint64_t{1} << 40;
const std::vector<std::uint8_t> k_magic = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0};

// The module start up to the first chunk: name, comment, header, one
// instrument, the order list and the blocks (each a line count and one
// track id per track).
std::vector<std::uint8_t> module_head(
    std::uint8_t tempo, std::uint8_t speed, const std::vector<std::uint8_t>& positions,
    const std::vector<std::pair<std::uint8_t, std::uint16_t>>& blocks) {
  std::vector<std::uint8_t> m = k_magic;
  m.push_back(0);                                    // empty name
  m.insert(m.end(), 14, 0);                          // 14 empty comment lines
  m.insert(m.end(), {0, 0, tempo, speed, 0, 0, 1});  // one track, one instrument
  m.push_back(0);                                    // instrument name
  m.insert(m.end(), {0x01, 0x10, 0xF0, 0x77, 0, 0x01, 0, 0xF0, 0x77, 0, 0});
  m.push_back(static_cast<std::uint8_t>(positions.size() - 1));
  m.insert(m.end(), positions.begin(), positions.end());
  m.push_back(static_cast<std::uint8_t>(blocks.size() - 1));
  for (const auto& [last_line, id] : blocks)
    m.insert(m.end(),
             {last_line, static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF)});
  return m;
}

struct loaded_song {
  no_cursor_events events;
  song s{events};
};

TEST(loader_cost, a_huge_file_that_is_not_a_module_is_rejected_after_its_first_eight_bytes) {
  struct hostile {
    const char* what;
    std::vector<std::uint8_t> head;
    std::uint8_t fill;
  };
  const hostile cases[] = {
      {"text", {'M', 'Z'}, 'A'},
      {"zeros", {}, 0x00},
      {"the magic in lower case", {'n', 'u', 'v', '-', 'j', 'e', 'x', 0}, 0x00},
      {"the magic with 0x01 after it", {'N', 'U', 'V', '-', 'J', 'E', 'X', 1}, 0x00},
  };
  for (const hostile& c : cases) {
    virtual_file file(c.head, k_tebibyte, [fill = c.fill](std::uint64_t) { return fill; });
    loaded_song target;
    EXPECT_EQ(target.s.load_nuv(file), 0) << c.what;
    EXPECT_LE(file.delivered, 8u) << c.what;
  }
}

TEST(loader_cost, endless_text_after_the_magic_is_rejected_within_the_name) {
  virtual_file file(k_magic, k_tebibyte, [](std::uint64_t) { return std::uint8_t{'x'}; });
  loaded_song target;
  EXPECT_EQ(target.s.load_nuv(file), 0);
  EXPECT_LE(file.delivered, k_magic.size() + song::k_name_size);
}

TEST(loader_cost, an_event_that_never_ends_is_read_once_to_the_end_of_the_file_and_rejected) {
  // One block of one line naming chunk 1, whose only event goes on in
  // effect pairs that all say "another pair follows" until the file ends.
  std::vector<std::uint8_t> head = module_head(130, 6, {0}, {{0, 1}});
  head.insert(head.end(), {0x81, 0x81});
  constexpr std::uint64_t k_size = 8u << 20;
  virtual_file file(head, k_size, [](std::uint64_t offset) {
    return std::uint8_t(offset % 2 == 0 ? 0x8C : 0x20);
  });
  loaded_song target;
  EXPECT_EQ(target.s.load_nuv(file), 0);
  EXPECT_LE(file.delivered, k_size) << "every byte at most once";
}

TEST(loader_cost, bytes_after_the_last_chunk_are_never_read) {
  std::vector<std::uint8_t> head = module_head(130, 6, {0}, {{1, 1}});
  head.insert(head.end(), {0xB1, 0x01, 0x7F});
  const std::uint64_t module_bytes = head.size();
  virtual_file file(head, k_tebibyte, [](std::uint64_t) { return std::uint8_t{0x81}; });
  loaded_song target;
  EXPECT_EQ(target.s.load_nuv(file), 1);
  EXPECT_EQ(file.tell(), module_bytes);
  EXPECT_LE(file.delivered, module_bytes + 3) << "the chunk is walked, then read once more";
}

TEST(length_search_bound, a_song_that_does_not_come_back_within_an_hour_is_searched_for_an_hour) {
  // 100 positions of 256-line blocks at speed 255 and tempo 1 (about 18.4
  // ticks a second): one pass lasts about 98 hours. Every block plays the
  // same 256 empty lines.
  std::vector<std::uint8_t> positions(100);
  std::vector<std::pair<std::uint8_t, std::uint16_t>> blocks(100, {255, 1});
  for (std::size_t p = 0; p < positions.size(); ++p) positions[p] = static_cast<std::uint8_t>(p);
  std::vector<std::uint8_t> module = module_head(1, 255, positions, blocks);
  module.insert(module.end(), 256, 0x00);

  const song_length length = find_song_length(module);
  EXPECT_EQ(length.ending, song_ending::unbounded);
  EXPECT_EQ(length.end_clock, k_length_search_bound_clocks);
  // The first tick comes one tempo-130 divisor after the start (the timer as
  // it was before the song), the others one tempo-1 divisor apart.
  constexpr std::uint64_t k_divisor_130 = 2982950 / 175;
  constexpr std::uint64_t k_divisor_1 = 2982950 / 46;
  EXPECT_EQ(length.ticks, 1 + (k_length_search_bound_clocks - k_divisor_130) / k_divisor_1);
}

}  // namespace

}  // namespace nuv
