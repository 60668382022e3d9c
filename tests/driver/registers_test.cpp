// Register access through the shadows, the port timing of each card type,
// the note table, and the chip reset and set-up.
#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace nuv {

namespace {
// Ends each line with a newline, the form in which the recording port device prints its
// operations.
std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Shadows start at zero, so an ordinary write of 0 is dropped even though nothing was ever sent.
// Writes that must reach the chip whatever the shadow says, such as those of a reset, need the
// forced form.
TEST(register_write, a_value_the_shadow_holds_touches_no_port_unless_forced) {
  driver_rig r;
  r.music->write_sb_left(0x40, 0x00);
  EXPECT_TRUE(r.ports.operations().empty());
  r.music->force_write_sb_left(0x40, 0x00);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x220, 0x40, 0x00}}));
  r.music->write_sb_left(0x40, 0x00);
  EXPECT_TRUE(r.ports.operations().empty());
}

// A forced write also updates the shadow, and only the one of its own bank, so a later ordinary
// write of the same value is held back.
TEST(register_write, forced_write_of_ff_leaves_the_shadow_at_ff) {
  driver_rig r;
  r.music->force_write_sb_right(0x60, 0xFF);
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x222, 0x60, 0xFF}}));
  EXPECT_EQ(r.music->shadow_right[0x60], 0xFF);
  EXPECT_EQ(r.music->shadow_left[0x60], 0x00);
}

TEST(register_write, adlib_ports_and_their_delay_reads) {
  driver_rig r;
  r.tune->card_type = 3;  // the AdLib write keeps its timing whatever the card
  r.music->write_adlib(0xA0, 0x57);
  // Each line gives the operation, the port and a value or read count: index, 6 status reads,
  // data, 35 status reads. The reads are the waiting time the chip needs after each write.
  EXPECT_EQ(r.ports.text(), text_of({"out 0388 a0", "in 0388 6", "out 0389 57", "in 0388 35"}));
}

// Types below 3 take the long waits and types from 3 up a single read. The -1 case fails if the
// type is compared as unsigned, and 200 fails if it is narrowed to a signed byte. The status reads
// stay on 0x220 for the second bank too.
TEST(register_write, sound_blaster_timing_follows_the_card_type_as_a_signed_number) {
  struct case_ {
    std::int16_t card;
    std::string left;
    std::string right;
  };
  const std::vector<case_> cases = {
      {0, text_of({"out 0220 20", "in 0220 6", "out 0221 01", "in 0220 35"}),
       text_of({"out 0222 20", "in 0220 6", "out 0223 01", "in 0220 35"})},
      {2, text_of({"out 0220 20", "in 0220 6", "out 0221 01", "in 0220 35"}),
       text_of({"out 0222 20", "in 0220 6", "out 0223 01", "in 0220 35"})},
      {3, text_of({"out 0220 20", "out 0221 01", "in 0220 1"}),
       text_of({"out 0222 20", "out 0223 01", "in 0220 1"})},
      {200, text_of({"out 0220 20", "out 0221 01", "in 0220 1"}),
       text_of({"out 0222 20", "out 0223 01", "in 0220 1"})},
      {-1, text_of({"out 0220 20", "in 0220 6", "out 0221 01", "in 0220 35"}),
       text_of({"out 0222 20", "in 0220 6", "out 0223 01", "in 0220 35"})},
  };
  for (const case_& c : cases) {
    driver_rig r;
    r.tune->card_type = c.card;
    r.music->write_sb_left(0x20, 0x01);
    EXPECT_EQ(r.ports.text(), c.left) << c.card;
    // Cleared so that the second text holds the right bank alone. The same register and value go
    // out again because that bank has its own shadow.
    r.ports.clear();
    r.music->write_sb_right(0x20, 0x01);
    EXPECT_EQ(r.ports.text(), c.right) << c.card;
  }
}

// A value sent through the AdLib ports counts as present for the first Sound Blaster bank, so the
// same write there is dropped. The second bank still sends it.
TEST(register_write, adlib_and_first_sound_blaster_bank_share_one_shadow) {
  driver_rig r;
  r.tune->card_type = 1;
  r.music->write_adlib(0x43, 0x12);
  r.ports.clear();
  r.music->write_sb_left(0x43, 0x12);
  EXPECT_TRUE(r.ports.operations().empty());
  r.music->write_sb_right(0x43, 0x12);
  EXPECT_EQ(r.take_writes().size(), 1u);
}

// Note n has octave (n - 1) / 12 and semitone (n - 1) % 12. a0 is the low byte of the F-number; b0
// is the octave shifted left by 2 plus the top two F-number bits. Note 96 is octave 7 with 647
// (0x287), giving 0x87 and 0x1E. The key-on bit is not part of the table.
TEST(note_table, holds_eight_octaves_of_twelve_semitones) {
  music_driver m;
  EXPECT_EQ(m.note_table[1].a0, 0x57);
  EXPECT_EQ(m.note_table[1].b0, 0x01);
  EXPECT_EQ(m.note_table[13].a0, 0x57);
  EXPECT_EQ(m.note_table[13].b0, 0x05);
  EXPECT_EQ(m.note_table[96].a0, 0x87);
  EXPECT_EQ(m.note_table[96].b0, 0x1E);
  EXPECT_EQ(m.note_table[50].a0, 363 & 0xFF);  // octave 4, semitone 1
  EXPECT_EQ(m.note_table[50].b0, 4 << 2 | 1);
  EXPECT_EQ(m.note_table[0].a0, 0);
  EXPECT_EQ(m.note_table[0].b0, 0);
  // The check ends at 126 because 127 is the key-off value and not a pitch.
  for (int n = 97; n <= 126; ++n) {
    EXPECT_EQ(m.note_table[n].a0, 0) << n;
    EXPECT_EQ(m.note_table[n].b0, 0) << n;
  }
}

// No ports or song are attached, so the values come from construction alone. 0xFFFF stands for no
// jump because 0 is a real position.
TEST(fresh_driver, starts_idle_with_no_jump_and_the_sound_blaster_at_220) {
  music_driver m;
  EXPECT_EQ(m.accumulated_ticks, 1);
  EXPECT_EQ(m.playing, 0);
  EXPECT_EQ(m.jump_position, 0xFFFF);
  EXPECT_EQ(m.forbid_count, 0);
  EXPECT_EQ(m.sb_port, 0x220);
  EXPECT_EQ(m.programmed_tempo, 0);
  EXPECT_FALSE(m.old_timer_vector);
  // The two shadows are combined with OR, so a nonzero value in either one fails.
  for (int reg = 0; reg < 256; ++reg) EXPECT_EQ(m.shadow_left[reg] | m.shadow_right[reg], 0);
}

// Both fields return to what a fresh driver holds, so a jump asked for earlier cannot act after
// the reset.
TEST(reset_accumulated_ticks, cancels_a_pending_jump) {
  music_driver m;
  m.jump_position = 3;
  m.accumulated_ticks = 5;
  m.reset_accumulated_ticks();
  EXPECT_EQ(m.accumulated_ticks, 1);
  EXPECT_EQ(m.jump_position, 0xFFFF);
}

// The reset's registers in order for one bank: 0xB0-0xB7, 0x20-0xF5, 0x08.
std::vector<std::uint8_t> reset_registers() {
  // The key-on registers come first, which silences the notes before their other settings are
  // cleared. They are sent again inside the second range, giving 8 + 214 + 1 = 223 entries.
  std::vector<std::uint8_t> regs;
  for (int r = 0xB0; r <= 0xB7; ++r) regs.push_back(static_cast<std::uint8_t>(r));
  for (int r = 0x20; r <= 0xF5; ++r) regs.push_back(static_cast<std::uint8_t>(r));
  regs.push_back(0x08);
  return regs;
}

// The shadows are already zero here, so ordinary writes would send nothing; the full list appears
// only because the reset forces each one.
TEST(reset_card, one_bank_cards_send_223_zeroes_in_order) {
  for (std::int16_t card : std::initializer_list<std::int16_t>{0, 1}) {
    driver_rig r;
    r.tune->card_type = card;
    r.music->reset_card();
    std::vector<register_write> expected;
    const std::uint16_t port = card == 0 ? 0x388 : 0x220;
    for (std::uint8_t reg : reset_registers()) expected.push_back({port, reg, 0});
    EXPECT_EQ(r.take_writes(), expected) << card;
    EXPECT_EQ(expected.size(), 223u);
  }
}

// Only types 0 and 1 count as one bank, so -1 and 7 take this path too. 222 registers go to both
// banks and 0x08 to the first only: 444 + 1 = 445.
TEST(reset_card, two_bank_cards_send_both_banks_register_by_register) {
  for (std::int16_t card : std::initializer_list<std::int16_t>{2, 3, -1, 7}) {
    driver_rig r;
    r.tune->card_type = card;
    r.music->reset_card();
    std::vector<register_write> expected;
    for (std::uint8_t reg : reset_registers()) {
      expected.push_back({0x220, reg, 0});
      if (reg != 0x08) expected.push_back({0x222, reg, 0});
    }
    // Only type 3 adds the two OPL3 registers. 0x05 of the second bank holds the OPL3 mode bit and
    // is cleared last.
    if (card == 3) {
      expected.push_back({0x222, 0x04, 0});
      expected.push_back({0x222, 0x05, 0});
    }
    EXPECT_EQ(r.take_writes(), expected) << card;
    EXPECT_EQ(expected.size(), card == 3 ? 447u : 445u);
  }
}

// All 18 channels are cleared even though the rig's card type 0 has one bank. The kept direction
// means that the next vibrato goes on the way the last one was moving.
TEST(reset_card, clears_the_channels_pitch_state_but_not_the_vibrato_direction) {
  driver_rig r;
  for (std::size_t ch = 0; ch < 18; ++ch) {
    r.music->channel_freq[ch] = {0x57, 0x31};
    r.music->slide_offset[ch] = -5;
    r.music->porta_target[ch] = 900;
    r.music->porta_speed[ch] = 3;
    r.music->vibrato_offset[ch] = 7;
    r.music->vibrato_up[ch] = 1;
  }
  r.music->reset_card();
  for (std::size_t ch = 0; ch < 18; ++ch) {
    EXPECT_EQ(r.music->channel_freq[ch].a0 | r.music->channel_freq[ch].b0, 0);
    EXPECT_EQ(r.music->slide_offset[ch], 0);
    EXPECT_EQ(r.music->porta_target[ch], 0);
    EXPECT_EQ(r.music->porta_speed[ch], 0);
    EXPECT_EQ(r.music->vibrato_offset[ch], 0);
    EXPECT_EQ(r.music->vibrato_up[ch], 1);
  }
}

// Register 0x01 with 0x20 enables waveform selection, and 0xBD takes the song's bd_value. Type 3
// alone also switches on OPL3 mode through the second bank; type 9 shows that a higher type does
// not.
TEST(set_up_card, writes_the_global_registers_for_each_card_type) {
  struct case_ {
    std::int16_t card;
    std::vector<register_write> writes;
  };
  const std::vector<case_> cases = {
      {0, {{0x388, 0x01, 0x20}, {0x388, 0xBD, 0xC0}}},
      {1, {{0x220, 0x01, 0x20}, {0x220, 0xBD, 0xC0}}},
      {2, {{0x220, 0x01, 0x20}, {0x220, 0xBD, 0xC0}}},
      {3, {{0x220, 0x01, 0x20}, {0x220, 0xBD, 0xC0}, {0x222, 0x05, 0x01}}},
      {9, {{0x220, 0x01, 0x20}, {0x220, 0xBD, 0xC0}}},
  };
  for (const case_& c : cases) {
    driver_rig r;
    r.tune->card_type = c.card;
    r.tune->bd_value = 0xC0;
    r.music->set_up_card();
    EXPECT_EQ(r.take_writes(), c.writes) << c.card;
    // Forced: the same again reaches the chip although the shadows match.
    r.music->set_up_card();
    EXPECT_EQ(r.take_writes(), c.writes) << c.card;
  }
}
}  // namespace

}  // namespace nuv
