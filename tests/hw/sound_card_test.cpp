// The sound card: which chip and register each port reaches, what the status
// port reads, and that the stereo mix is the chips' own samples.
#include "hw/sound_card.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nuv {

namespace {

struct reg_write {
  std::uint16_t reg;  // 0x000-0x1FF, chip register with array bit
  std::uint8_t value;
};

// A plain tone on channel 0 of one register array: a sine carrier, no
// modulation, keyed on. `array` is 0x000 or 0x100.
std::vector<reg_write> tone_on_channel0(std::uint16_t array, std::uint8_t fnum_low,
                                        std::uint8_t block_fnum_high) {
  const auto r = [array](std::uint16_t reg) { return static_cast<std::uint16_t>(array | reg); };
  return {
      {r(0x20), 0x01},     {r(0x23), 0x01},  // multiplier 1 on both operators
      {r(0x40), 0x3F},     {r(0x43), 0x00},  // modulator silent, carrier at full level
      {r(0x60), 0xF0},     {r(0x63), 0xF0},  // fastest attack
      {r(0x80), 0x0F},     {r(0x83), 0x0F},  // sustain at full level
      {r(0xC0), 0x31},                       // additive, both output enables (OPL3 mode)
      {r(0xA0), fnum_low}, {r(0xB0), block_fnum_high},
  };
}

// Sends writes to the card the way the driver does: index port, then data.
void send(sound_card& card, std::uint16_t index_port, const std::vector<reg_write>& writes) {
  for (const auto& w : writes) {
    card.write_port(index_port, static_cast<std::uint8_t>(w.reg & 0xFF));
    card.write_port(static_cast<std::uint16_t>(index_port + 1), w.value);
  }
}

void write_all(opl3& chip, const std::vector<reg_write>& writes) {
  for (const auto& w : writes) chip.write(w.reg, w.value);
}

std::vector<std::int16_t> card_frames(sound_card& card, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  card.generate(out.data(), frames);
  return out;
}

std::vector<std::int16_t> chip_frames(opl3& chip, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  chip.generate(out.data(), frames);
  return out;
}

std::vector<std::int16_t> side(const std::vector<std::int16_t>& frames, std::size_t which) {
  std::vector<std::int16_t> one;
  for (std::size_t i = which; i < frames.size(); i += 2) one.push_back(frames[i]);
  return one;
}

constexpr std::size_t k_frames = 2000;
const std::vector<reg_write> k_opl3_mode = {{0x105, 0x01}};

}  // namespace

// For each card, a tone sent through the ports sounds exactly as the same
// writes given straight to chip models, mixed by the card's wiring.
TEST(sound_card, mix_is_the_chip_output_for_each_card_type) {
  const auto left_tone = tone_on_channel0(0x000, 0x44, 0x32);
  const auto right_tone = tone_on_channel0(0x000, 0x81, 0x2E);

  {  // AdLib and one-OPL2 Sound Blaster: output A on both sides.
    for (const auto& [type, port] : {std::pair{k_card_adlib, std::uint16_t{0x388}},
                                     std::pair{k_card_sb_opl2, std::uint16_t{0x220}}}) {
      sound_card card;
      card.select_card_type(type);
      send(card, port, left_tone);
      opl3 ref;
      write_all(ref, left_tone);
      const auto got = card_frames(card, k_frames);
      const auto want = chip_frames(ref, k_frames);
      EXPECT_EQ(side(got, 0), side(want, 0)) << "card type " << type;
      EXPECT_EQ(side(got, 1), side(want, 0)) << "card type " << type;
    }
  }
  {  // Two OPL2 chips: the first chip's A on the left, the second's on the right.
    sound_card card;
    card.select_card_type(k_card_sb_dual_opl2);
    send(card, 0x220, left_tone);
    send(card, 0x222, right_tone);
    opl3 ref_left;
    opl3 ref_right;
    write_all(ref_left, left_tone);
    write_all(ref_right, right_tone);
    const auto got = card_frames(card, k_frames);
    EXPECT_EQ(side(got, 0), side(chip_frames(ref_left, k_frames), 0));
    EXPECT_EQ(side(got, 1), side(chip_frames(ref_right, k_frames), 0));
  }
  {  // OPL3: 0x222 reaches the second register array; output A left, B right.
    sound_card card;
    card.select_card_type(k_card_sb_opl3);
    const auto second = tone_on_channel0(0x100, 0x81, 0x2E);
    send(card, 0x222, k_opl3_mode);
    send(card, 0x220, left_tone);
    send(card, 0x222, second);
    opl3 ref;
    write_all(ref, k_opl3_mode);
    write_all(ref, left_tone);
    write_all(ref, second);
    EXPECT_EQ(card_frames(card, k_frames), chip_frames(ref, k_frames));
  }
}

// The two-chip card hard-pans: a tone on one chip is heard on its side only.
TEST(sound_card, dual_opl2_sides_are_separate) {
  sound_card card;
  card.select_card_type(k_card_sb_dual_opl2);
  send(card, 0x222, tone_on_channel0(0x000, 0x44, 0x32));
  const auto got = card_frames(card, k_frames);
  const auto left = side(got, 0);
  const auto right = side(got, 1);
  EXPECT_EQ(left, std::vector<std::int16_t>(k_frames, left[0]));
  EXPECT_NE(right, std::vector<std::int16_t>(k_frames, right[0]));
}

// Ports the card does not decode change nothing: the second bank of a
// one-chip card, and the right-hand ports on the AdLib.
TEST(sound_card, undecoded_ports_are_ignored) {
  sound_card card;
  card.select_card_type(k_card_sb_opl2);
  send(card, 0x222, tone_on_channel0(0x000, 0x44, 0x32));
  card.write_port(0x300, 0x12);
  opl3 untouched;
  EXPECT_EQ(card_frames(card, k_frames), [&] {
    auto a = side(chip_frames(untouched, k_frames), 0);
    std::vector<std::int16_t> both;
    for (auto s : a) both.insert(both.end(), {s, s});
    return both;
  }());
}

// Switching the card keeps the chips' registers: a tone started on the
// second chip of the two-chip card carries on after an OPL3 song in between,
// and the second chip stands still while it is not on the card.
TEST(sound_card, chips_keep_their_state_across_card_types) {
  const auto tone = tone_on_channel0(0x000, 0x44, 0x32);
  sound_card card;
  card.select_card_type(k_card_sb_dual_opl2);
  send(card, 0x222, tone);
  opl3 ref;
  write_all(ref, tone);

  const auto before = card_frames(card, 500);
  EXPECT_EQ(side(before, 1), side(chip_frames(ref, 500), 0));

  card.select_card_type(k_card_sb_opl3);
  card_frames(card, 300);
  card.select_card_type(k_card_sb_dual_opl2);
  const auto after = card_frames(card, 500);
  EXPECT_EQ(side(after, 1), side(chip_frames(ref, 500), 0));
}

// One latch per chip: the AdLib and Sound Blaster ports of a one-chip card
// are the same chip, so an index written at one pair and data at the other
// still reach the same register.
TEST(sound_card, adlib_and_sb_ports_share_the_chip) {
  const auto tone = tone_on_channel0(0x000, 0x44, 0x32);
  sound_card card;
  card.select_card_type(k_card_adlib);
  for (const auto& w : tone) {
    card.write_port(0x220, static_cast<std::uint8_t>(w.reg));
    card.write_port(0x389, w.value);
  }
  opl3 ref;
  write_all(ref, tone);
  EXPECT_EQ(side(card_frames(card, k_frames), 0), side(chip_frames(ref, k_frames), 0));
}

TEST(sound_card, status_reads_by_card_type) {
  struct row {
    std::int16_t type;
    std::uint16_t port;
    std::uint8_t expected;
  };
  const row rows[] = {
      {k_card_adlib, 0x388, 0x06},        {k_card_adlib, 0x389, 0xFF},
      {k_card_adlib, 0x220, 0x06},        {k_card_adlib, 0x222, 0xFF},
      {k_card_sb_opl2, 0x220, 0x06},      {k_card_sb_dual_opl2, 0x220, 0x06},
      {k_card_sb_dual_opl2, 0x222, 0x06}, {k_card_sb_opl3, 0x220, 0x00},
      {k_card_sb_opl3, 0x222, 0x00},      {k_card_sb_opl3, 0x388, 0x00},
      {k_card_sb_opl3, 0x221, 0xFF},      {k_card_sb_opl3, 0x201, 0xFF},
  };
  for (const auto& r : rows) {
    sound_card card;
    card.select_card_type(r.type);
    EXPECT_EQ(card.read_port(r.port), r.expected)
        << "card type " << r.type << " port " << std::hex << r.port;
  }
}

// Card types outside 0-3 get the two-chip card (the driver resets both banks
// for them), and the type is remembered as given.
TEST(sound_card, unknown_card_type_uses_two_chips) {
  sound_card card;
  card.select_card_type(7);
  EXPECT_EQ(card.card_type(), 7);
  send(card, 0x222, tone_on_channel0(0x000, 0x44, 0x32));
  opl3 ref;
  write_all(ref, tone_on_channel0(0x000, 0x44, 0x32));
  EXPECT_EQ(side(card_frames(card, k_frames), 1), side(chip_frames(ref, k_frames), 0));
}

}  // namespace nuv
