// The YMF262 model. Register writes are decoded into per-slot values
// (phase step, total level with key scaling, effective envelope rates,
// modulation source, output weights) when they happen; each frame is then
// one flat pass over the 36 operator slots: waveform lookup in the log
// domain, exponent back to linear, envelope and phase step.
//
// Timing, as the chip shows it:
// - Within a frame the chip computes slot 0 to 35 in turn. Output A is
//   latched after slot 14 and output B after slot 32, and the B sample
//   reaches the pins a frame after A. So output A of frame k sums slots 0-14
//   of frame k and slots 15-35 of frame k-1; output B of frame k+1 sums
//   slots 0-32 of frame k and 33-35 of frame k-1. The late slots are summed
//   through the output routing as it stands when they are latched.
// - A register written between frames acts on the frame that follows: the
//   operator output of that frame sees new levels, waveforms and routing at
//   once; new frequencies and rates first change the phase and envelope
//   that the following frame hears.
// - A key-on or key-off replaces that frame's envelope step.
#include "opl/opl3.h"

#include <cstring>

#include "opl/opl3_tables.h"

namespace nuv {

namespace {

// Frequency multiplier (MULT, register 20 bits 0-3) in halves: 0 means 1/2.
constexpr std::uint8_t k_mult_x2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scaling of level: attenuation for the top four F-number bits at block
// 7, in 0.75 dB units (the chip's KSL ROM).
constexpr std::uint8_t k_ksl_rom[16] = {0,  32, 40, 45, 48, 51, 53, 55,
                                        56, 58, 59, 60, 61, 62, 63, 64};
// KSL 0..3 is 0, 3, 1.5 and 6 dB per octave: right shift of the full value.
constexpr std::uint8_t k_ksl_shift[4] = {8, 1, 2, 0};

// Rates below 48 step on odd frames only, when the envelope timer's lowest
// set bit sits at (11 - rate / 4); the next three timer bits then pick the
// step from this pattern, by the two low rate bits: 4, 5, 6 or 7 of 8.
constexpr std::uint8_t k_eg_pattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
// Rates 48-63 step every frame by 2^(rate / 4 - 13) (rate 48-51: once every
// odd frame), doubled on one, two or three of four timer phases by the two
// low rate bits; at most 4.
constexpr std::uint8_t k_eg_extra[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// Register offset (0x00-0x15) of slot 0-17 within an array.
constexpr std::uint8_t k_slot_offset[18] = {0,  1,  2,  3,  4,  5,  8,  9,  10,
                                            11, 12, 13, 16, 17, 18, 19, 20, 21};
// Slot 0-17 of register offset 0x00-0x1F; -1 for the unused offsets.
constexpr std::int8_t k_offset_slot[32] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                           9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Channel 0-8 of slot 0-17 within an array, and whether it is the channel's
// second operator.
constexpr int slot_channel(int local) {
  return (local / 6) * 3 + (local % 3);
}
constexpr bool slot_is_second(int local) {
  return (local % 6) >= 3;
}
// The slot of a channel's first operator.
constexpr int channel_first_slot(int ch_local) {
  return (ch_local / 3) * 6 + ch_local % 3;
}

// BD register bit that keys each rhythm slot 12-17 (bass drum twice).
constexpr std::uint8_t k_drum_bit[6] = {0x10, 0x01, 0x04, 0x10, 0x08, 0x02};

constexpr std::uint32_t k_all_channels = (1u << opl3::k_channels) - 1;

// The envelope steps of one frame, by effective rate: rates below 48 step
// by 1 where due, rates 48-63 by high[rate - 48].
struct eg_steps {
  std::uint64_t due;         // bit r set when rate r steps this frame
  const std::uint8_t* high;  // steps of rates 48-63 this frame
  std::uint32_t inc(std::uint32_t rate) const {
    return rate >= 48 ? high[rate - 48] : static_cast<std::uint32_t>((due >> rate) & 1);
  }
};

// Steps for rates 48-63, by odd frame and the timer's two low bits; due
// has bit r - 48 set where the step is not zero.
struct high_rate_table {
  std::uint8_t inc[2][4][16];
  std::uint16_t due[2][4];
  constexpr high_rate_table() : inc{}, due{} {
    for (int odd = 0; odd < 2; ++odd) {
      for (int t = 0; t < 4; ++t) {
        for (int r = 0; r < 16; ++r) {
          const int shift = r / 4 + k_eg_extra[r & 3][t];
          inc[odd][t][r] =
              static_cast<std::uint8_t>(shift == 0 ? odd : (shift >= 3 ? 4 : 1 << (shift - 1)));
          if (inc[odd][t][r] != 0) due[odd][t] = static_cast<std::uint16_t>(due[odd][t] | (1 << r));
        }
      }
    }
  }
};
constexpr high_rate_table k_high_rates{};

// The four low-rate-bit patterns at one timer position as a 4-bit mask,
// bit n for rate & 3 == n.
struct pattern_table {
  std::uint8_t due[8];
  constexpr pattern_table() : due{} {
    for (int m = 0; m < 8; ++m) {
      for (int lo = 0; lo < 4; ++lo)
        due[m] = static_cast<std::uint8_t>(due[m] | (k_eg_pattern[lo][m] << lo));
    }
  }
};
constexpr pattern_table k_patterns{};

void compute_eg_steps(std::uint64_t frame, eg_steps& steps) {
  const bool odd = (frame & 1) != 0;
  // The envelope timer counts odd frames, from the second one on.
  const std::uint64_t timer = frame < 2 ? 0 : (frame - 2) >> 1;
  steps.high = k_high_rates.inc[odd ? 1 : 0][timer & 3];
  steps.due = std::uint64_t{k_high_rates.due[odd ? 1 : 0][timer & 3]} << 48;
  if (odd && timer != 0) {
    const int low_bit = __builtin_ctzll(timer);
    // Rate group hi steps when its shift (11 - hi) is at or below the lowest
    // set bit; groups 0 (rates 0-3) never step.
    for (int hi = low_bit >= 10 ? 1 : 11 - low_bit; hi <= 11; ++hi) {
      steps.due |= std::uint64_t{k_patterns.due[(timer >> (11 - hi)) & 7]} << (4 * hi);
    }
  }
}

}  // namespace

void opl3::reset() {
  for (std::int16_t& o : outs_) o = 0;
  for (slot& s : slots_) s = slot{};
  for (channel& c : channels_) c = channel{};
  std::memset(regs_, 0, sizeof regs_);
  for (bool& f : fourop_) f = false;
  opl3_mode_ = false;
  nts_ = false;
  dam_ = false;
  dam_prev_ = false;
  dvb_ = false;
  rhythm_ = false;
  drums_ = 0;
  frame_ = 0;
  vib_pos_ = 0;
  trem_pos_ = 0;
  vib_channels_ = 0;
  noise_ = opl_tables::noise_at_power_on();
  cymbal_phase_prev_ = 0;
  late_a_ = 0;
  late_b_ = 0;
  pending_b_ = 0;
  key_pending_ = 0;
  frozen_groups_ = 0;
  candidate_groups_ = 0;
  for (std::int32_t& sum : frozen_sums_) sum = 0;
  dirty_ = k_all_channels;
}

void opl3::mark_all() {
  dirty_ = k_all_channels;
}

void opl3::mark_channel(int ch) {
  dirty_ |= 1u << ch;
  // Channels 0-5 of an array may be half of a 4-operator pair.
  const int local = ch % 9;
  if (local < 6) dirty_ |= 1u << (ch - local + (local + 3) % 6);
}

void opl3::write(std::uint16_t reg, std::uint8_t value) {
  if (reg >= 0x200) return;
  const int array = reg >> 8;
  const int r = reg & 0xFF;
  regs_[reg] = value;
  if (r >= 0x20 && r < 0xA0) {
    const int local = k_offset_slot[r & 0x1F];
    if (local >= 0) mark_channel(array * 9 + slot_channel(local));
  } else if (r >= 0xE0 && r < 0xF6) {
    const int local = k_offset_slot[r & 0x1F];
    // In OPL2 mode the chip keeps only the two low waveform bits.
    regs_[reg] = value & (opl3_mode_ ? 7 : 3);
    if (local >= 0) mark_channel(array * 9 + slot_channel(local));
  } else if (r >= 0xA0 && r < 0xD0 && (r & 0x0F) < 9) {
    write_channel(array, r & 0x0F, r & 0xF0, value);
  } else if (array == 1 && r == 0x05) {
    opl3_mode_ = (value & 1) != 0;
    mark_all();
  } else if (array == 1 && r == 0x04) {
    latch_fourop();
    mark_all();
  } else if (array == 0 && r == 0x08) {
    nts_ = (value & 0x40) != 0;
    mark_all();
  } else if (array == 0 && r == 0xBD) {
    dam_ = (value & 0x80) != 0;
    const bool dvb = (value & 0x40) != 0;
    if (dvb != dvb_) dirty_ |= vib_channels_;  // vibrato depth changes their phase steps
    dvb_ = dvb;
    rhythm_ = (value & 0x20) != 0;
    drums_ = value & 0x1F;
    dirty_ |= 7u << 6;  // channels 6-8: rhythm roles and drum keys
  }
}

void opl3::write_channel(int array, int index, int group, std::uint8_t value) {
  const int ch = array * 9 + index;
  channel& c = channels_[ch];
  // The second channel of a 4-operator pair keeps the frequency and key it
  // had, and follows the first channel's later A0/B0 writes; writes to its
  // own A0/B0 are dropped meanwhile.
  const bool first_of_pair = index < 3 && fourop_[array * 3 + index];
  const bool second_of_pair = index >= 3 && index < 6 && fourop_[array * 3 + index - 3];
  switch (group) {
    case 0xA0:
      if (second_of_pair) return;
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
      if (first_of_pair) channels_[ch + 3].fnum = c.fnum;
      break;
    case 0xB0:
      if (second_of_pair) return;
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 3) << 8));
      c.block = (value >> 2) & 7;
      c.key = (value & 0x20) != 0;
      if (first_of_pair) {
        channel& partner = channels_[ch + 3];
        partner.fnum = c.fnum;
        partner.block = c.block;
        partner.key = c.key;
      }
      break;
    default: {  // C0
      // In OPL2 mode a write to C0 routes the channel to both outputs.
      c.out_a = !opl3_mode_ || (value & 0x10) != 0;
      c.out_b = !opl3_mode_ || (value & 0x20) != 0;
      bool before[6];
      std::memcpy(before, fourop_, sizeof before);
      latch_fourop();
      if (std::memcmp(before, fourop_, sizeof before) != 0) mark_all();
      break;
    }
  }
  mark_channel(ch);
}

// The 4-operator pairing takes the bits of register 104 as they stand when
// 104 or a C0 register is written, in the mode of that moment.
void opl3::latch_fourop() {
  for (int p = 0; p < 6; ++p) fourop_[p] = opl3_mode_ && ((regs_[0x104] >> p) & 1) != 0;
}

void opl3::refresh() {
  std::uint32_t dirty = dirty_;
  dirty_ = 0;
  while (dirty != 0) {
    const int ch = __builtin_ctz(dirty);
    dirty &= dirty - 1;
    refresh_channel(ch);
  }
  // The late slots of the last frame are still to be summed: through the
  // routing as it stands now.
  late_a_ = late_sum_a();
  late_b_ = late_sum_b();
  for (std::int32_t& sum : frozen_sums_) sum = 0;
  for (int g = 0; g < 6; ++g) {
    if ((frozen_groups_ >> g) & 1) add_frozen(g);
  }
  key_pending_ = 0;
  for (int s = 0; s < k_slots; ++s) {
    if (slots_[s].key != slots_[s].key_target) key_pending_ |= std::uint64_t{1} << s;
  }
}

std::int32_t opl3::late_sum_a() const {
  std::int32_t sum = 0;
  for (int s = 15; s < k_slots; ++s) sum += outs_[2 * s] * slots_[s].weight_a;
  return sum;
}

std::int32_t opl3::late_sum_b() const {
  std::int32_t sum = 0;
  for (int s = 33; s < k_slots; ++s) sum += outs_[2 * s] * slots_[s].weight_b;
  return sum;
}

void opl3::refresh_channel(int ch) {
  vib_channels_ &= ~(1u << ch);
  const int g = (ch / 9) * 3 + (ch % 9) / 3;
  frozen_groups_ = static_cast<std::uint8_t>(frozen_groups_ & ~(1u << g));
  candidate_groups_ = static_cast<std::uint8_t>(candidate_groups_ & ~(1u << g));
  const int first = (ch / 9) * 18 + channel_first_slot(ch % 9);
  refresh_slot(first, ch);
  refresh_slot(first + 3, ch);
}

void opl3::refresh_slot(int s, int ch) {
  slot& o = slots_[s];
  const int array = s / 18;
  const int local = s % 18;
  const int ch_local = ch % 9;
  const bool second = slot_is_second(local);
  const int base = array * 0x100 + k_slot_offset[local];
  const std::uint8_t r20 = regs_[base + 0x20];
  const std::uint8_t r40 = regs_[base + 0x40];
  const std::uint8_t r60 = regs_[base + 0x60];
  const std::uint8_t r80 = regs_[base + 0x80];
  const channel& c = channels_[ch];
  const std::uint8_t c0 = regs_[array * 0x100 + 0xC0 + ch_local];

  // 4-operator pairs: channels 0-2 with 3-5 of the same array.
  const int pair = ch_local < 3 ? ch_local : ch_local - 3;
  const bool fourop = ch_local < 6 && fourop_[array * 3 + pair];
  const bool in_second_half = fourop && ch_local >= 3;
  const bool first_cnt = (regs_[array * 0x100 + 0xC0 + pair] & 1) != 0;
  const bool second_cnt = (regs_[array * 0x100 + 0xC3 + pair] & 1) != 0;
  const bool drum = rhythm_ && array == 0 && ch_local >= 6;

  // --- level ---
  const std::int32_t ksl_full = (k_ksl_rom[c.fnum >> 6] << 2) - ((8 - c.block) << 5);
  const std::uint32_t ksl =
      ksl_full > 0 ? static_cast<std::uint32_t>(ksl_full) >> k_ksl_shift[r40 >> 6] : 0;
  o.tl_ksl = ((r40 & 0x3Fu) << 2) + ksl;
  o.att_base = (o.env + o.tl_ksl) << 3;
  o.am_mask = (r20 & 0x80) ? ~0u : 0u;
  const std::uint8_t ws = regs_[base + 0xE0];
  o.wave_base = static_cast<std::uint16_t>((opl3_mode_ ? ws : ws & 3) * 1024);

  // --- envelope rates, with key scaling of rate ---
  const std::uint32_t ks_full =
      (static_cast<std::uint32_t>(c.block) << 1) | ((nts_ ? (c.fnum >> 8) : (c.fnum >> 9)) & 1u);
  const std::uint32_t ks = (r20 & 0x10) ? ks_full : ks_full >> 2;
  auto effective = [ks](std::uint32_t rate) -> std::uint8_t {
    if (rate == 0) return 0;
    const std::uint32_t r = rate * 4 + ks;
    return static_cast<std::uint8_t>(r > 63 ? 63 : r);
  };
  const std::uint8_t attack = effective(r60 >> 4);
  o.attack_jump = attack >= 60;
  // Rates 60-63 attack only through the jump at key-on.
  o.rates[eg_attack] = o.attack_jump ? 0 : attack;
  o.rates[eg_decay] = effective(r60 & 0x0F);
  o.rates[eg_release] = effective(r80 & 0x0F);
  o.rates[eg_sustain] = (r20 & 0x20) ? 0 : o.rates[eg_release];
  o.rate_now = o.rates[o.state];
  const std::uint8_t sl = r80 >> 4;
  o.sl = sl == 15 ? 31 : sl;
  o.gate = k_watch;

  // --- phase step, with vibrato for the current position ---
  std::uint32_t fnum = c.fnum;
  if (r20 & 0x40) vib_channels_ |= 1u << ch;
  if (r20 & 0x40) {
    std::uint32_t range = (c.fnum >> 7) & 7;
    if ((vib_pos_ & 3) == 0)
      range = 0;
    else if (vib_pos_ & 1)
      range >>= 1;
    if (!dvb_) range >>= 1;
    fnum = (vib_pos_ & 4) ? fnum - range : fnum + range;
  }
  o.phase_inc = (((fnum << c.block) >> 1) * k_mult_x2[r20 & 0x0F]) >> 1;

  // --- key ---
  o.key_target = c.key || (drum && (drums_ & k_drum_bit[local - 12]) != 0);

  // --- modulation source ---
  auto from_previous = [&] {
    o.mod_a = o.mod_b = static_cast<std::uint8_t>(2 * (s - 3));
    o.mod_shift = 1;  // (x + x) >> 1 == x
    o.mod_mask = ~0u;
  };
  o.mod_a = o.mod_b = k_zero;
  o.mod_shift = 0;
  o.mod_mask = 0;
  o.kind = phase_normal;
  if (drum && (local == 13 || local == 16 || local == 17)) {
    o.kind = local == 13 ? phase_hi_hat : (local == 16 ? phase_snare : phase_cymbal);
  } else if (drum && local == 14) {
    // tom-tom: no feedback
  } else if (!second && !in_second_half) {
    const std::uint8_t fb = (c0 >> 1) & 7;
    if (fb != 0) {
      o.mod_a = static_cast<std::uint8_t>(2 * s);
      o.mod_b = static_cast<std::uint8_t>(2 * s + 1);
      o.mod_shift = static_cast<std::uint8_t>(9 - fb);
    }
  } else if (!fourop) {
    if ((c0 & 1) == 0) from_previous();
  } else if (!in_second_half) {
    if (!first_cnt) from_previous();  // op2
  } else if (!second) {
    if (first_cnt || !second_cnt) from_previous();  // op3, except in FM-AM
  } else {
    if (!(first_cnt && second_cnt)) from_previous();  // op4, except in AM-AM
  }

  // --- output weights ---
  int weight = 0;
  if (drum) {
    // Drums are summed twice; the bass drum sounds through its second
    // operator only.
    weight = local == 12 ? 0 : 2;
  } else if (fourop) {
    const int conn = (first_cnt ? 2 : 0) | (second_cnt ? 1 : 0);
    if (!in_second_half)
      weight = (second ? conn == 1 : conn >= 2) ? 1 : 0;
    else
      weight = (second || conn == 3) ? 1 : 0;
  } else {
    weight = (second || (c0 & 1) != 0) ? 1 : 0;
  }
  // A 4-operator channel is routed by its second channel's C0.
  const channel& route = fourop ? channels_[array * 9 + pair + 3] : c;
  o.weight_a = static_cast<std::uint8_t>((!opl3_mode_ || route.out_a) ? weight : 0);
  o.weight_b = static_cast<std::uint8_t>((!opl3_mode_ || route.out_b) ? weight : 0);
}

void opl3::generate(std::int16_t* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    step(a, b);
    out[2 * i] = static_cast<std::int16_t>(a > 32767 ? 32767 : (a < -32768 ? -32768 : a));
    out[2 * i + 1] = pending_b_;
    pending_b_ = static_cast<std::int16_t>(b > 32767 ? 32767 : (b < -32768 ? -32768 : b));
  }
}

// Per-frame values every slot reads.
struct opl3::frame_context {
  eg_steps steps;
  std::uint32_t trem8;     // tremolo attenuation this frame, 1/256 of a factor of two
  std::uint32_t p13;       // hi-hat slot phase at the start of the frame
  std::uint32_t p17;       // cymbal slot phase at the start of the frame
  std::uint32_t noise_hh;  // noise bit as the hi-hat reads it
  std::uint32_t noise_sd;  // and as the snare drum reads it, 24 clocks later
};

// The envelope generator's frame for one slot, when a step is due or a
// stage change may be.
void opl3::envelope_step(slot& o, const frame_context& f) {
  const std::uint32_t inc = f.steps.inc(o.rate_now);
  const std::uint32_t env = o.env;
  std::uint32_t e = env;
  const eg_state before = o.state;
  switch (before) {
    case eg_attack:
      if (e == 0) {
        o.state = eg_decay;
        o.rate_now = o.rates[eg_decay];
      } else if (inc != 0) {
        e = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(e) +
            ((~static_cast<std::int32_t>(e) * static_cast<std::int32_t>(inc)) >> 3));
      }
      break;
    case eg_decay:
      if ((e >> 4) == o.sl) {
        o.state = eg_sustain;
        o.rate_now = o.rates[eg_sustain];
        break;
      }
      [[fallthrough]];
    default:
      // At 0x1F8 and above the envelope is off: straight to 0x1FF.
      e = e >= 0x1F8 ? 0x1FF : e + inc;
      break;
  }
  const bool watch = e != env || o.state != before || o.state == eg_attack;
  o.gate = watch ? k_watch : o.rate_now;
  o.env = e;
  o.att_base = (e + o.tl_ksl) << 3;
}

// One slot's frame: output from the current phase and envelope, then the
// envelope and phase step. Key edges are applied afterwards (key_edges).
// Only first operators keep the output before last, for feedback.
template <bool drums, bool first_op>
[[gnu::always_inline]] inline std::int32_t opl3::run_slot(int s, const frame_context& f) {
  slot& o = slots_[s];
  // Read everything first: the output stores below may alias the small fields.
  const std::uint32_t phase = o.phase;
  const std::uint32_t att = o.att_base + (f.trem8 & o.am_mask);
  const std::uint32_t wave_base = o.wave_base;
  const bool due = ((f.steps.due >> o.gate) & 1) != 0;
  std::uint32_t phase_in;
  if (!drums || o.kind == phase_normal) {
    // A second operator is only ever modulated by the slot three before it.
    const std::int32_t mod = first_op ? (outs_[o.mod_a] + outs_[o.mod_b]) >> o.mod_shift
                                      : outs_[2 * (s - 3)] & static_cast<std::int32_t>(o.mod_mask);
    phase_in = (phase >> 9) + static_cast<std::uint32_t>(mod);
  } else {
    const std::uint32_t b2 = (f.p13 >> 2) & 1;
    const std::uint32_t b3 = (f.p13 >> 3) & 1;
    const std::uint32_t b7 = (f.p13 >> 7) & 1;
    const std::uint32_t b8 = (f.p13 >> 8) & 1;
    if (o.kind == phase_snare) {
      phase_in = (b8 << 9) | ((b8 ^ f.noise_sd) << 8);
    } else {
      // The hi-hat is computed before the cymbal's phase moves on: it sees
      // the cymbal phase of the previous frame.
      const std::uint32_t c = o.kind == phase_hi_hat ? cymbal_phase_prev_ : f.p17;
      const std::uint32_t c3 = (c >> 3) & 1;
      const std::uint32_t c5 = (c >> 5) & 1;
      const std::uint32_t x = (b2 ^ b7) | (b3 ^ c5) | (c3 ^ c5);
      phase_in =
          o.kind == phase_hi_hat ? (x << 9) | ((x ^ f.noise_hh) ? 0xD0u : 0x34u) : (x << 9) | 0x80u;
    }
  }
  const std::int32_t w = opl_tables::signed_wave_entry(wave_base + (phase_in & 1023));
  // Attenuation past 12 whole factors of two leaves nothing; a 64-bit shift
  // keeps the count in range without clamping the envelope to 511.
  const std::uint32_t atten = (static_cast<std::uint32_t>(w) & 0x1FFF) + att;
  const auto level =
      static_cast<std::int32_t>(std::uint64_t{opl_tables::level_mantissa(atten)} >> (atten >> 8));
  // The negative half is the one's complement.
  const std::int32_t output = level ^ (w >> 15);
  if (first_op) outs_[2 * s + 1] = outs_[2 * s];
  outs_[2 * s] = static_cast<std::int16_t>(output);
  o.phase = (phase + o.phase_inc) & 0x7FFFF;
  if (due) envelope_step(o, f);
  return output;
}

// Six slots: the first operators of three channels, then their second
// operators. The flags say which reach output A or B a frame late.
template <bool drums, bool op2_late_a, bool late_a, bool op2_late_b>
[[gnu::always_inline]] inline void opl3::run_group(int base, const frame_context& f,
                                                   std::int32_t& a, std::int32_t& a_late,
                                                   std::int32_t& b, std::int32_t& b_late) {
#pragma GCC unroll 3
  for (int s = base; s < base + 3; ++s) {
    const std::int32_t v = run_slot<drums, true>(s, f);
    (late_a ? a_late : a) += v * slots_[s].weight_a;
    b += v * slots_[s].weight_b;
  }
#pragma GCC unroll 3
  for (int s = base + 3; s < base + 6; ++s) {
    const std::int32_t v = run_slot<drums, false>(s, f);
    (late_a || op2_late_a ? a_late : a) += v * slots_[s].weight_a;
    (op2_late_b ? b_late : b) += v * slots_[s].weight_b;
  }
}

// Key-ons and key-offs seen this frame replace its envelope step: a key-on
// restarts the attack (from full level at once for rates 60-63) and the
// phase from zero; a key-off during the attack keeps the level it had.
void opl3::key_edges(std::uint64_t pending, const std::uint32_t* env_before) {
  while (pending != 0) {
    const int s = __builtin_ctzll(pending);
    pending &= pending - 1;
    slot& o = slots_[s];
    o.key = o.key_target;
    if (o.key) {
      o.state = eg_attack;
      o.env = o.attack_jump ? 0 : env_before[s];
      o.phase = o.phase_inc & 0x7FFFF;
    } else {
      if (o.state == eg_attack) o.env = env_before[s];
      o.state = eg_release;
    }
    o.rate_now = o.rates[o.state];
    o.gate = k_watch;
    o.att_base = (o.env + o.tl_ksl) << 3;
  }
}

// A group can stand still when all its slots are in two-operator channels, with a
// zero phase step, their envelopes off for good, and no key edge waiting.
bool opl3::group_can_freeze(int g) const {
  if (g == 2 && rhythm_) return false;
  if (g % 3 != 2) {
    for (int i = 0; i < 3; ++i) {
      if (fourop_[(g / 3) * 3 + i]) return false;
    }
  }
  for (int s = 6 * g; s < 6 * g + 6; ++s) {
    const slot& o = slots_[s];
    if (o.phase_inc != 0 || o.env != 0x1FF || o.gate == k_watch || o.state == eg_attack ||
        (o.state == eg_decay && o.sl == 31) || o.key != o.key_target) {
      return false;
    }
  }
  return true;
}

void opl3::snapshot_group(int g) {
  for (int i = 0; i < 3; ++i) {
    const int s = 6 * g + i;
    group_snapshot_[g][3 * i] = outs_[2 * s];
    group_snapshot_[g][3 * i + 1] = outs_[2 * s + 1];
    group_snapshot_[g][3 * i + 2] = outs_[2 * (s + 3)];
  }
}

// With phases and envelopes still, each channel is a fixed point once the
// first operator has given the same output three frames running (its
// feedback input no longer changes) and the second operator twice.
bool opl3::group_repeats(int g) const {
  for (int i = 0; i < 3; ++i) {
    const int s = 6 * g + i;
    const std::int16_t* snap = group_snapshot_[g] + 3 * i;
    if (outs_[2 * s] != snap[0] || snap[0] != snap[1] || outs_[2 * (s + 3)] != snap[2])
      return false;
  }
  return true;
}

void opl3::add_frozen(int g) {
  for (int s = 6 * g; s < 6 * g + 6; ++s) {
    frozen_sums_[s < 15 ? 0 : 1] += outs_[2 * s] * slots_[s].weight_a;
    frozen_sums_[s < 33 ? 2 : 3] += outs_[2 * s] * slots_[s].weight_b;
  }
}

// Finds groups that went silent and still, and freezes those whose outputs
// have stopped changing.
void opl3::watch_for_stillness(std::uint64_t frame) {
  for (std::uint32_t c = candidate_groups_; c != 0; c &= c - 1) {
    const int g = __builtin_ctz(c);
    if (group_repeats(g)) {
      candidate_groups_ = static_cast<std::uint8_t>(candidate_groups_ & ~(1u << g));
      frozen_groups_ = static_cast<std::uint8_t>(frozen_groups_ | (1u << g));
      add_frozen(g);
    } else {
      snapshot_group(g);
    }
  }
  if ((frame & 15) != 0) return;
  for (int g = 0; g < 6; ++g) {
    if (((frozen_groups_ | candidate_groups_) >> g) & 1) continue;
    if (group_can_freeze(g)) {
      candidate_groups_ = static_cast<std::uint8_t>(candidate_groups_ | (1u << g));
      snapshot_group(g);
    }
  }
}

void opl3::step(std::int32_t& a_now, std::int32_t& b_next) {
  const std::uint64_t frame = frame_;
  // Vibrato: eight positions of 1024 frames; each changes the phase steps.
  const auto vib_pos = static_cast<std::uint8_t>((frame >> 10) & 7);
  if (vib_pos != vib_pos_) {
    vib_pos_ = vib_pos;
    dirty_ |= vib_channels_;
  }
  if (dirty_ != 0) refresh();

  frame_context f;
  // Tremolo: a triangle over 210 positions of 64 frames; the depth bit
  // reaches it a frame late.
  const std::uint32_t trem_full = trem_pos_ < 105 ? trem_pos_ : 210u - trem_pos_;
  f.trem8 = (dam_prev_ ? trem_full >> 2 : trem_full >> 4) << 3;
  dam_prev_ = dam_;
  compute_eg_steps(frame, f.steps);
  f.p13 = (slots_[13].phase >> 9) & 1023;
  f.p17 = (slots_[17].phase >> 9) & 1023;
  f.noise_hh = noise_ & 1;
  f.noise_sd = ((noise_ >> 1) ^ (noise_ >> 15)) & 1;

  const std::uint64_t pending = key_pending_;
  key_pending_ = 0;
  std::uint32_t env_before[k_slots];
  for (std::uint64_t p = pending; p != 0; p &= p - 1) {
    const int s = __builtin_ctzll(p);
    env_before[s] = slots_[s].env;
  }

  std::int32_t a = late_a_ + frozen_sums_[0];
  std::int32_t late_a = frozen_sums_[1];
  std::int32_t b = late_b_ + frozen_sums_[2];
  std::int32_t late_b = frozen_sums_[3];
  const std::uint32_t frozen = frozen_groups_;
  if (frozen == 0 && !rhythm_) {
    // The common case gets a straight run.
    run_group<false, false, false, false>(0, f, a, late_a, b, late_b);
    run_group<false, false, false, false>(6, f, a, late_a, b, late_b);
    run_group<false, true, false, false>(12, f, a, late_a, b, late_b);
    run_group<false, false, true, false>(18, f, a, late_a, b, late_b);
    run_group<false, false, true, false>(24, f, a, late_a, b, late_b);
    run_group<false, false, true, true>(30, f, a, late_a, b, late_b);
  } else {
    if ((frozen & 1) == 0) run_group<false, false, false, false>(0, f, a, late_a, b, late_b);
    if ((frozen & 2) == 0) run_group<false, false, false, false>(6, f, a, late_a, b, late_b);
    if (rhythm_)
      run_group<true, true, false, false>(12, f, a, late_a, b, late_b);
    else if ((frozen & 4) == 0)
      run_group<false, true, false, false>(12, f, a, late_a, b, late_b);
    if ((frozen & 8) == 0) run_group<false, false, true, false>(18, f, a, late_a, b, late_b);
    if ((frozen & 16) == 0) run_group<false, false, true, false>(24, f, a, late_a, b, late_b);
    if ((frozen & 32) == 0) run_group<false, false, true, true>(30, f, a, late_a, b, late_b);
  }
  if (pending != 0) key_edges(pending, env_before);
  if (candidate_groups_ != 0 || (frame & 15) == 0) watch_for_stillness(frame);
  late_a_ = late_a;
  late_b_ = late_b;
  a_now = a;
  b_next = b;

  cymbal_phase_prev_ = static_cast<std::uint16_t>(f.p17);
  if ((frame & 63) == 63)
    trem_pos_ = static_cast<std::uint8_t>(trem_pos_ == 209 ? 0 : trem_pos_ + 1);
  noise_ = opl_tables::noise_advance_frame(noise_);
  ++frame_;
}

bool opl3::channel_key(int ch) const {
  return ch >= 0 && ch < k_channels && channels_[ch].key;
}

std::uint16_t opl3::carrier_attenuation(int ch) const {
  constexpr std::uint32_t k_silent = 0x1FF;
  if (ch < 0 || ch >= k_channels) return k_silent;
  const int local = ch % 9;
  const slot& carrier = slots_[(ch / 9) * 18 + (local / 3) * 6 + 3 + local % 3];
  const std::uint32_t attenuation = carrier.env + carrier.tl_ksl;
  return static_cast<std::uint16_t>(attenuation < k_silent ? attenuation : k_silent);
}

}  // namespace nuv
