// Instrument and volume output: the eleven images to their registers, the
// OPL3 output bits by the stereo split, and the carrier level.
#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace nuv {

namespace {
// A song whose instrument 1 has register bytes 0x10, 0x11, ... in file order
// (mod 20 40 60 80 E0, car 20 40 60 80 E0, C0).
void load_instrument_song(driver_rig& r, std::uint8_t card, std::uint8_t last_left_track) {
  // The single line has an empty track, so the register writes seen in these tests come from the
  // direct load_instrument calls.
  module_layout layout;
  layout.card_type = card;
  layout.last_left_track = last_left_track;
  layout.instruments = {{"", distinct_registers(0x10)}};
  layout.blocks = {{0, {0}}};
  EXPECT_TRUE(r.load(build_module(layout)));
}

// Expects modulator and carrier in turn for each register group, the carrier three registers
// higher, and C0 once per channel before the E0 pair. n counts within a bank, 0 to 8. c0 is a
// parameter because the output bits may alter that byte.
std::vector<register_write> instrument_writes(std::uint16_t port, unsigned n, std::uint8_t c0) {
  const std::uint8_t m = music_driver::channel_offset[n];
  const std::uint8_t k = static_cast<std::uint8_t>(m + 3);
  auto w = [&](unsigned reg, std::uint8_t value) {
    return register_write{port, static_cast<std::uint8_t>(reg), value};
  };
  return {w(0x20u + m, 0x10), w(0x20u + k, 0x15), w(0x40u + m, 0x11), w(0x40u + k, 0x16),
          w(0x60u + m, 0x12), w(0x60u + k, 0x17), w(0x80u + m, 0x13), w(0x80u + k, 0x18),
          w(0xC0u + n, c0),   w(0xE0u + m, 0x14), w(0xE0u + k, 0x19)};
}

// Channel 12 lies past last_left_track 3, so it gets 0x20 and C0 goes out as 0x3A, on channel 12 -
// 9 = 3 of the second bank. The left bit 0x10 is already set in 0x1A, so left channels send 0x1A.
TEST(load_instrument, opl3_adds_the_output_bit_of_the_channel_side) {
  driver_rig r;
  load_instrument_song(r, 3, 3);
  r.music->load_instrument(1, 12);
  const std::vector<register_write> right = instrument_writes(0x222, 3, 0x1A | 0x20);
  EXPECT_EQ(right[0].reg, 0x28);
  EXPECT_EQ(right[1].reg, 0x2B);
  EXPECT_EQ(r.take_writes(), right);
  r.music->load_instrument(1, 2);
  EXPECT_EQ(r.take_writes(), instrument_writes(0x220, 2, 0x1A | 0x10));
  r.music->load_instrument(1, 3);  // the last left channel
  EXPECT_EQ(r.take_writes(), instrument_writes(0x220, 3, 0x1A | 0x10));
}

// On card 2, channel 9 becomes channel 0 of port 0x222. It is right of the split but gets no
// output bit, which belongs to card 3.
TEST(load_instrument, other_cards_send_c0_unchanged_on_their_bank) {
  driver_rig r0;
  load_instrument_song(r0, 0, 0);
  r0.music->load_instrument(1, 8);
  EXPECT_EQ(r0.take_writes(), instrument_writes(0x388, 8, 0x1A));
  driver_rig r1;
  load_instrument_song(r1, 1, 0);
  r1.music->load_instrument(1, 4);
  EXPECT_EQ(r1.take_writes(), instrument_writes(0x220, 4, 0x1A));
  driver_rig r2;
  load_instrument_song(r2, 2, 0);
  r2.music->load_instrument(1, 9);
  EXPECT_EQ(r2.take_writes(), instrument_writes(0x222, 0, 0x1A));
  r2.music->load_instrument(1, 0);
  EXPECT_EQ(r2.take_writes(), instrument_writes(0x220, 0, 0x1A));
}

// Of the eleven images, registers 0x43, 0xC0, 0xE0 and 0xE3 are 0 and match the fresh shadow,
// which leaves seven writes.
TEST(load_instrument, a_number_above_the_last_instrument_loads_the_silent_one) {
  driver_rig r;
  load_instrument_song(r, 0, 0);
  r.music->load_instrument(2, 0);
  // Instrument 0: default images with 0xFF envelopes; zero shadows hide the
  // images that are 0.
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0x20, 0x01},
                                                          {0x388, 0x23, 0x01},
                                                          {0x388, 0x40, 0x10},
                                                          {0x388, 0x60, 0xFF},
                                                          {0x388, 0x63, 0xFF},
                                                          {0x388, 0x80, 0xFF},
                                                          {0x388, 0x83, 0xFF}}));
  r.music->load_instrument(2, 0);  // already on the chip: nothing
  EXPECT_TRUE(r.ports.operations().empty());
}

// The top two bits of 0x8A stay as 0x80 and the level replaces the rest: 0x80 | 5 = 0x85. Level 64
// has no bits within the low six, so it wraps to 0 and is not limited to 63.
TEST(set_volume, keeps_the_key_scale_bits_and_takes_six_bits_of_the_level) {
  driver_rig r;
  r.music->shadow_left[0x43] = 0x8A;  // channel 0's carrier level
  r.music->set_volume(0, 5);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0x43, 0x85}}));
  // Seeded again so that the second case starts from the same register value as the first.
  r.music->shadow_left[0x43] = 0x8A;
  r.music->set_volume(0, 64);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0x43, 0x80}}));
}

// The kept 0x40 can only come from shadow_right, so 0x7F shows that the right bank's shadow was
// read.
TEST(set_volume, second_bank_channels_use_their_own_shadow) {
  driver_rig r;
  r.tune->card_type = 2;
  r.music->shadow_right[0x55] = 0x40;  // channel 17: bank-local 8, carrier 0x55
  r.music->set_volume(17, 0x3F);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x222, 0x55, 0x7F}}));
}

// The delta is subtracted, since a smaller level is louder on this chip. From 0x45, level 5 with
// key scale bits 0x40, a delta of 10 stops at 0, -70 stops at 63 and 3 gives 2. A delta of 0
// leaves the value unchanged, so nothing is sent.
TEST(shift_volume, moves_the_level_within_0_to_63) {
  struct case_ {
    std::int16_t delta;
    std::vector<register_write> writes;
  };
  const std::vector<case_> cases = {
      {10, {{0x220, 0x4C, 0x40}}},
      {-70, {{0x220, 0x4C, 0x7F}}},
      {3, {{0x220, 0x4C, 0x42}}},
      {0, {}},
  };
  for (const case_& c : cases) {
    // A new rig for each case, because a shift changes the shadow that the next one would start
    // from.
    driver_rig r;
    r.tune->card_type = 1;
    r.music->shadow_left[0x4C] = 0x45;  // channel 4's carrier level
    r.music->shift_volume(4, c.delta);
    EXPECT_EQ(r.take_writes(), c.writes) << c.delta;
  }
}

TEST(volume, card_types_outside_0_to_3_write_nothing) {
  for (std::int16_t card : std::initializer_list<std::int16_t>{4, -1, 300}) {
    driver_rig r;
    r.tune->card_type = card;
    // Either call would turn 0x8A into 0x85 on a known card, so the silence is due to the card
    // type and not to an unchanged value.
    r.music->shadow_left[0x43] = 0x8A;
    r.music->set_volume(0, 5);
    r.music->shift_volume(0, 5);
    EXPECT_TRUE(r.ports.operations().empty()) << card;
  }
}
}  // namespace

}  // namespace nuv
