// Behaviour of the chip object beyond the reference vectors: it is a plain
// value that can be copied mid-song, output does not depend on how frames
// are requested, and it agrees bit for bit with the plain restatement of the
// model on random register streams that touch every feature.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "opl/opl3.h"
#include "opl3_reference.h"

namespace nuv {

namespace {

// A busy register stream: every channel of both arrays keyed with a patch.
void write_busy_song(opl3& chip) {
  // OPL3 mode has to come first: outside it the reference keeps only two waveform bits and ignores
  // the output-enable bits of C0, so the patches below would lose waveforms 4 to 7.
  chip.write(0x105, 1);
  chip.write(0x0BD, 0xC0);
  for (int array = 0; array < 2; ++array) {
    const std::uint16_t base = static_cast<std::uint16_t>(array * 0x100);
    for (int op = 0; op < 0x16; ++op) {
      // Operator offsets run in groups of six with gaps at 06, 07, 0E and 0F, so this leaves 18
      // operators per array.
      if ((op & 7) > 5) continue;
      const auto o = static_cast<std::uint8_t>(op);
      chip.write(static_cast<std::uint16_t>(base + 0x20 + o),
                 static_cast<std::uint8_t>(0xE1 + op % 3));
      chip.write(static_cast<std::uint16_t>(base + 0x40 + o),
                 static_cast<std::uint8_t>(op * 3 % 40));
      chip.write(static_cast<std::uint16_t>(base + 0x60 + o), 0xD4);
      chip.write(static_cast<std::uint16_t>(base + 0x80 + o), 0x35);
      chip.write(static_cast<std::uint16_t>(base + 0xE0 + o), static_cast<std::uint8_t>(op % 8));
    }
    for (int ch = 0; ch < 9; ++ch) {
      const auto c = static_cast<std::uint8_t>(ch);
      chip.write(static_cast<std::uint16_t>(base + 0xC0 + c),
                 static_cast<std::uint8_t>(0x30 | (ch * 2 % 16)));
      chip.write(static_cast<std::uint16_t>(base + 0xA0 + c),
                 static_cast<std::uint8_t>(0x40 + ch * 17));
      // Sets the key bit with high F-number bits 1, and block 4 to 7: channel 3 gets 0x3D, which
      // is key on, block 7.
      chip.write(static_cast<std::uint16_t>(base + 0xB0 + c),
                 static_cast<std::uint8_t>(0x31 + (ch % 4) * 4));
    }
  }
}

// Returns interleaved A/B samples, two per frame. The chip is advanced by the call, so a second
// call continues the sound, and callers that drop the result use it just to let time pass.
std::vector<std::int16_t> run(opl3& chip, std::size_t frames) {
  std::vector<std::int16_t> out(frames * 2);
  chip.generate(out.data(), frames);
  return out;
}

TEST(opl3_value, is_a_small_plain_copyable_value) {
  // Checked at compile time, so a member that breaks plain copying stops the build instead of
  // failing a test.
  static_assert(std::is_trivially_copyable_v<opl3>);
  EXPECT_LE(sizeof(opl3), 8192u);
}

TEST(opl3_value, copy_mid_song_runs_identically) {
  opl3 chip;
  write_busy_song(chip);
  run(chip, 3000);
  opl3 fork = chip;
  EXPECT_EQ(run(chip, 5000), run(fork, 5000));
  // 0x11 differs from the 0x31 already in B0 only in the key bit: channel 0 is released at the
  // same pitch, which also compares the release stage of both copies.
  chip.write(0x0B0, 0x11);
  fork.write(0x0B0, 0x11);
  EXPECT_EQ(run(chip, 2000), run(fork, 2000));
}

TEST(opl3_value, frame_by_frame_equals_one_call) {
  opl3 a;
  opl3 b;
  write_busy_song(a);
  write_busy_song(b);
  const std::vector<std::int16_t> whole = run(a, 4000);
  std::vector<std::int16_t> pieces;
  for (int i = 0; i < 4000; ++i) {
    // One frame per call means anything carried between frames must live in the chip, not in the
    // call. The reference, for example, holds each B sample back by one frame.
    const std::vector<std::int16_t> one = run(b, 1);
    pieces.insert(pieces.end(), one.begin(), one.end());
  }
  EXPECT_EQ(whole, pieces);
}

TEST(opl3_value, reset_returns_to_power_on) {
  opl3 fresh;
  opl3 used;
  write_busy_song(used);
  // The odd frame count stops the chip between envelope timer ticks and partway through the
  // tremolo and vibrato cycles, so a counter that reset() left alone could show up as a
  // difference.
  run(used, 12345);
  used.reset();
  write_busy_song(fresh);
  write_busy_song(used);
  // 20000 frames cover a whole tremolo cycle (210 * 64 = 13440) and a whole vibrato cycle (8 *
  // 1024 = 8192).
  EXPECT_EQ(run(fresh, 20000), run(used, 20000));
}

TEST(opl3_value, power_on_is_silent_and_bad_addresses_are_ignored) {
  opl3 chip;
  for (std::uint16_t reg = 0x200; reg < 0x240; ++reg) chip.write(reg, 0xFF);
  chip.write(0xFFFF, 0xFF);
  const std::vector<std::int16_t> out = run(chip, 1000);
  // The comparison is with exact zeros. Negative half-waves are one's complements, so a level of 0
  // there would come out as -1.
  EXPECT_EQ(out, std::vector<std::int16_t>(2000, 0));
}

TEST(opl3_levels, full_scale_square_gives_plus_4084_and_minus_4085) {
  // OPL3 mode, carrier alone with waveform 6 (square) at full level.
  opl3 chip;
  chip.write(0x105, 1);
  chip.write(0x023, 0x01);
  chip.write(0x043, 0x00);
  // Attack rate 15 takes the envelope to full level at key-on instead of ramping, and decay rate 0
  // adds no fall.
  chip.write(0x063, 0xF0);
  chip.write(0x0E3, 0x06);
  chip.write(0x040, 0x3F);
  chip.write(0x0C0, 0x30);
  chip.write(0x0A0, 0x00);
  // Key on, block 5, F-number 0x200. With multiplier 1 the phase moves (512 << 5) >> 1 = 8192 per
  // frame out of 2^19, a cycle of 64 frames, so the run sees both halves of the square many times.
  chip.write(0x0B0, 0x36);
  const std::vector<std::int16_t> out = run(chip, 4000);
  std::int16_t lo = 0;
  std::int16_t hi = 0;
  for (std::int16_t v : out) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(hi, 4084);
  // The negative half is the bitwise complement of the positive one: ~4084 = -4085.
  EXPECT_EQ(lo, -4085);
}

TEST(opl3_levels, output_saturates_at_16_bits) {
  opl3 chip;
  chip.write(0x105, 1);
  for (int array = 0; array < 2; ++array) {
    for (int ch = 0; ch < 9; ++ch) {
      // Register offset of the channel's second operator, three above its first: channel 4 gives 8
      // + 1 + 3 = 12, with the first operator at 9.
      const int op2 = (ch / 3) * 8 + ch % 3 + 3;
      const auto base = static_cast<std::uint16_t>(array * 0x100);
      chip.write(static_cast<std::uint16_t>(base + 0x20 + op2), 0x01);
      chip.write(static_cast<std::uint16_t>(base + 0x40 + op2 - 3), 0x3F);
      chip.write(static_cast<std::uint16_t>(base + 0x60 + op2), 0xF0);
      chip.write(static_cast<std::uint16_t>(base + 0xE0 + op2), 0x06);
      chip.write(static_cast<std::uint16_t>(base + 0xC0 + ch), 0x30);
      // Key on with F-number 0, since A0 is not written. The phases do not advance, so the squares
      // stay in their positive halves and add up instead of cancelling.
      chip.write(static_cast<std::uint16_t>(base + 0xB0 + ch), 0x30);
    }
  }
  const std::vector<std::int16_t> out = run(chip, 100);
  // 18 carriers at +4084 would be 73512: the chip clips.
  EXPECT_EQ(out[2 * 50], 32767);
  EXPECT_EQ(out[2 * 50 + 1], 32767);
}

// Random register streams that wander over every register group, in both
// modes, with rhythm and 4-operator pairs: the optimised model must agree
// with the reference restatement on every output bit.
class opl3_cross_check : public testing::TestWithParam<unsigned> {};

TEST_P(opl3_cross_check, agrees_with_reference_model) {
  // The standard fixes the sequence of mt19937, and pick() uses a plain remainder instead of a
  // library distribution, so a seed printed by a failure replays the same stream.
  std::mt19937 rng(GetParam());
  opl3 fast;
  opl3_reference slow;
  // Both models must get the same writes between the same frames, or a difference would say
  // nothing about the models.
  auto write = [&](std::uint16_t reg, std::uint8_t v) {
    fast.write(reg, v);
    slow.write(reg, v);
  };
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  constexpr std::uint8_t k_groups[] = {0x20, 0x40, 0x60, 0x80, 0xE0, 0xA0, 0xB0, 0xC0};
  std::vector<std::int16_t> a(2 * 64);
  std::vector<std::int16_t> b(2 * 64);
  std::size_t frame = 0;
  for (int round = 0; round < 1500; ++round) {
    const int writes = static_cast<int>(pick(6));
    for (int w = 0; w < writes; ++w) {
      // Out of 100: 3 mode switches, 3 pairing writes, 4 to BD, 1 to 08, 1 anywhere in both
      // arrays, and 88 to the operator and channel groups.
      const unsigned kind = pick(100);
      const auto array = static_cast<std::uint16_t>(pick(2) * 0x100);
      std::uint16_t reg = 0;
      if (kind < 3) {
        reg = 0x105;
      } else if (kind < 6) {
        reg = 0x104;
      } else if (kind < 10) {
        reg = 0x0BD;
      } else if (kind < 11) {
        reg = 0x008;
      } else if (kind < 12) {
        reg = static_cast<std::uint16_t>(pick(0x200));
      } else {
        const std::uint8_t g = k_groups[pick(8)];
        const unsigned index = g >= 0xA0 ? pick(9) : pick(0x16);
        reg = static_cast<std::uint16_t>(array + g + index);
      }
      // Keep the key bits and fast envelopes common so notes sound.
      std::uint8_t v = static_cast<std::uint8_t>(rng());
      // Forces the key bit on two thirds of B0-B8 writes, so 5 in 6 have it set. BD is left out
      // because bit 0x20 there switches rhythm mode.
      if ((reg & 0xF0) == 0xB0 && reg != 0x0BD && pick(3) != 0) v |= 0x20;
      write(reg, v);
    }
    // At most 64 frames, which is what the buffers hold.
    const std::size_t n = 1 + pick(64);
    fast.generate(a.data(), n);
    slow.generate(b.data(), n);
    for (std::size_t i = 0; i < 2 * n; ++i) {
      // Stops at the first difference, since later ones may only follow from it. The frame number
      // counts from the start of the stream.
      ASSERT_EQ(a[i], b[i]) << "seed " << GetParam() << ", frame " << frame + i / 2 << ", output "
                            << (i % 2 ? 'B' : 'A');
    }
    frame += n;
  }
}

// The end of Range is exclusive: seeds 1 to 12.
INSTANTIATE_TEST_SUITE_P(random_streams, opl3_cross_check, testing::Range(1u, 13u));

// Song-like streams: bursts of writes between long stretches of frames, with
// notes released to silence and channels parked at F-number 0, so that the
// optimised model's skipping of silent, still channels is exercised and
// undone by later writes.
class opl3_sparse_cross_check : public testing::TestWithParam<unsigned> {};

TEST_P(opl3_sparse_cross_check, agrees_with_reference_model) {
  // The factor keeps these seeds (7919 and up) apart from the 1 to 12 used above.
  std::mt19937 rng(GetParam() * 7919u);
  opl3 fast;
  opl3_reference slow;
  auto write = [&](std::uint16_t reg, std::uint8_t v) {
    fast.write(reg, v);
    slow.write(reg, v);
  };
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  // Decides the mode for the whole stream, as no later write reaches 105. Without it the 104
  // writes below pair no channels.
  if (pick(2) != 0) write(0x105, 1);
  std::vector<std::int16_t> a(2 * 4096);
  std::vector<std::int16_t> b(2 * 4096);
  std::size_t frame = 0;
  for (int burst = 0; burst < 40; ++burst) {
    const auto array = static_cast<std::uint16_t>(pick(2) * 0x100);
    const unsigned ch = pick(9);
    const unsigned op1 = (ch / 3) * 8 + ch % 3;
    const unsigned what = pick(10);
    if (what < 5) {
      // A note: patch, frequency (sometimes 0), key on.
      for (const unsigned op : {op1, op1 + 3}) {
        write(static_cast<std::uint16_t>(array + 0x20 + op), static_cast<std::uint8_t>(rng()));
        write(static_cast<std::uint16_t>(array + 0x40 + op), static_cast<std::uint8_t>(pick(64)));
        write(static_cast<std::uint16_t>(array + 0x60 + op),
              static_cast<std::uint8_t>(0x80 | rng()));
        // Release rate is at least 12, which steps the envelope every second frame or faster, so a
        // released note fades out in about a thousand frames and silence is reached within the
        // longer gaps.
        write(static_cast<std::uint16_t>(array + 0x80 + op),
              static_cast<std::uint8_t>(rng() | 0x0C));
        write(static_cast<std::uint16_t>(array + 0xE0 + op), static_cast<std::uint8_t>(pick(8)));
      }
      write(static_cast<std::uint16_t>(array + 0xC0 + ch), static_cast<std::uint8_t>(rng()));
      // F-number 0 stops the phase altogether; vibrato adds nothing either, because its range is
      // taken from the top F-number bits.
      const bool parked = pick(3) == 0;
      write(static_cast<std::uint16_t>(array + 0xA0 + ch),
            parked ? 0 : static_cast<std::uint8_t>(rng()));
      write(static_cast<std::uint16_t>(array + 0xB0 + ch),
            static_cast<std::uint8_t>(0x20 | (parked ? 0 : pick(32))));
    } else if (what < 8) {
      // Release, or release and park.
      write(static_cast<std::uint16_t>(array + 0xB0 + ch), 0);
      // The B0 write cleared the block and the upper two F-number bits. Clearing the low eight as
      // well stops the phase; otherwise it may creep on while the channel is silent.
      if (pick(2) != 0) write(static_cast<std::uint16_t>(array + 0xA0 + ch), 0);
    } else if (what < 9) {
      // Can turn on rhythm mode and key drums on channels 6 to 8 with no B0 write, waking channels
      // that had gone quiet.
      write(0x0BD, static_cast<std::uint8_t>(rng()));
    } else {
      write(0x104, static_cast<std::uint8_t>(pick(64)));
    }
    std::size_t left = 50 + pick(3000);
    while (left > 0) {
      // Splits the stretch at random points with no writes between the pieces. Each piece has at
      // least one frame, so the loop ends, and at most 3049, which fits the buffers.
      const std::size_t n = std::min<std::size_t>(left, 1 + pick(4096));
      fast.generate(a.data(), n);
      slow.generate(b.data(), n);
      for (std::size_t i = 0; i < 2 * n; ++i) {
        ASSERT_EQ(a[i], b[i]) << "seed " << GetParam() << ", frame " << frame + i / 2 << ", output "
                              << (i % 2 ? 'B' : 'A');
      }
      frame += n;
      left -= n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(song_like_streams, opl3_sparse_cross_check, testing::Range(1u, 9u));

}  // namespace

}  // namespace nuv
