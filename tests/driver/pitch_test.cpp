// Pitch output: the fast path, renormalisation into F-number and block, the
// clamps at the ends of the chip's range, and the bank by card type.
#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace nuv {

namespace {
struct pitch_case {
  std::uint16_t a0, b0;
  std::int32_t slide;
  std::int16_t vibrato;
  std::uint8_t sent_a0, sent_b0;
};

void expect_pitch(const pitch_case& c, std::int16_t card, std::uint16_t ch,
                  std::vector<register_write> expected) {
  driver_rig r;
  r.tune->card_type = card;
  r.music->channel_freq[ch] = {c.a0, c.b0};
  r.music->slide_offset[ch] = c.slide;
  r.music->vibrato_offset[ch] = c.vibrato;
  // Make both registers differ from what is sent, so both writes show.
  auto& shadow = (card >= 2 && ch >= 9) ? r.music->shadow_right : r.music->shadow_left;
  const unsigned n = ch >= 9 ? ch - 9u : ch;
  shadow[0xA0 + n] = static_cast<std::uint8_t>(c.sent_a0 ^ 0xFF);
  shadow[0xB0 + n] = static_cast<std::uint8_t>(c.sent_b0 ^ 0xFF);
  r.music->write_frequency(ch);
  EXPECT_EQ(r.take_writes(), expected) << "a0 " << c.a0 << " b0 " << c.b0 << " slide " << c.slide;
}

TEST(write_frequency, worked_examples_on_channel_2) {
  const std::vector<pitch_case> cases = {
      {0x57, 0x31, 0, 0, 0x57, 0x31},           // fast path
      {0x57, 0x31, 100, 0, 0x5D, 0x31},         // 100 >> 4 = 6
      {0x57, 0x31, -200, 0, 0x94, 0x2E},        // -13: 330 -> 660 at block 3
      {0x57, 0x35, -1, 0, 0xAC, 0x32},          // -1 at block 5: 342 -> 684 at block 4
      {0x87, 0x3E, 0, 50, 0xAE, 0x3E},          // 697 -> block 8, clamped to 686 at 7
      {0x57, 0x21, -1, 0, 0x57, 0x21},          // block -1, clamped to 343 at 0
      {0x57, 0x21, 40000, 0, 0x76, 0x3A},       // halved six times: 630 at block 6
      {0x57, 0x31, 1, 0, 0x57, 0x31},           // +1 >> 4 = 0: same as the fast path
      {0x57, 0x31, -6000, 0, 0x57, 0x21},       // at or below zero: lowest pitch
      {0x57, 0x01, 0, 0, 0x57, 0x01},           // key-on clear goes out clear
      {0x57, 0x11, 0x7FFFFFFF, 0, 0xAE, 0x1E},  // far above the range: top pitch
  };
  for (const pitch_case& c : cases) {
    expect_pitch(c, 0, 2, {{0x388, 0xA2, c.sent_a0}, {0x388, 0xB2, c.sent_b0}});
  }
}

TEST(write_frequency, keeps_343_and_686_at_their_block_and_moves_687_and_342) {
  // Base F-number 343 at block 4 moved by the vibrato offset.
  const std::vector<pitch_case> cases = {
      {0x58, 0x31, 0, -1, 0x57, 0x31},  // 344 - 1 = 343 stays
      {0xAD, 0x32, 0, 1, 0xAE, 0x32},   // 685 + 1 = 686 stays
      {0xAE, 0x32, 0, 1, 0x57, 0x35},   // 687 -> 343 a block up
      {0x57, 0x31, 0, -1, 0xAC, 0x2E},  // 342 -> 684 a block down
  };
  for (const pitch_case& c : cases) {
    expect_pitch(c, 0, 2, {{0x388, 0xA2, c.sent_a0}, {0x388, 0xB2, c.sent_b0}});
  }
}

TEST(write_frequency, fast_path_writes_even_an_all_zero_image_verbatim) {
  expect_pitch({0x00, 0x20, 0, 0, 0x00, 0x20}, 0, 0, {{0x388, 0xA0, 0x00}, {0x388, 0xB0, 0x20}});
}

TEST(write_frequency, bank_and_register_follow_card_type_and_channel) {
  const pitch_case c{0x57, 0x31, 100, 0, 0x5D, 0x31};
  expect_pitch(c, 1, 8, {{0x220, 0xA8, 0x5D}, {0x220, 0xB8, 0x31}});
  expect_pitch(c, 2, 8, {{0x220, 0xA8, 0x5D}, {0x220, 0xB8, 0x31}});
  expect_pitch(c, 2, 9, {{0x222, 0xA0, 0x5D}, {0x222, 0xB0, 0x31}});
  expect_pitch(c, 3, 12, {{0x222, 0xA3, 0x5D}, {0x222, 0xB3, 0x31}});
  expect_pitch(c, 4, 2, {});
  expect_pitch(c, -1, 2, {});
}

TEST(write_frequency, a_second_call_sends_nothing) {
  driver_rig r;
  r.music->channel_freq[0] = {0x57, 0x31};
  r.music->slide_offset[0] = 77;
  r.music->write_frequency(0);
  EXPECT_EQ(r.take_writes().size(), 2u);
  r.music->write_frequency(0);
  EXPECT_TRUE(r.ports.operations().empty());
}

TEST(write_frequency, only_the_changed_register_goes_out) {
  driver_rig r;
  r.music->channel_freq[0] = {0x57, 0x31};
  r.music->write_frequency(0);
  r.take_writes();
  r.music->vibrato_offset[0] = 3;  // moves only the low F-number bits
  r.music->write_frequency(0);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0xA0, 0x5A}}));
}
}  // namespace

}  // namespace nuv
