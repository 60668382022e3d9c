// A plain, slow restatement of the chip model: every slot decodes its
// registers afresh each frame. Tests run it beside the optimised model on
// random register streams; any output bit that differs is a fault.
#include "opl3_reference.h"

#include <cmath>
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

// Envelope step patterns over eight counter phases, by the two low bits of
// the effective rate: 4, 5, 6 or 7 steps in eight.
constexpr std::uint8_t k_eg_pattern[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};

// Rates 48-63 step every frame; the low rate bits add a doubling on one,
// two or three of four timer phases.
constexpr std::uint8_t k_eg_extra[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};

// Slot index within an array (0-17) for register offset 0x00-0x15; -1 for
// the unused offsets 06, 07, 0E, 0F.
constexpr int k_offset_to_slot[0x20] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                        9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Channel (0-8) of slot 0-17 within an array, and whether it is the
// channel's second operator.
constexpr int slot_channel(int s) {
  return (s / 6) * 3 + (s % 3);
}
constexpr bool slot_is_second(int s) {
  return (s % 6) >= 3;
}

}  // namespace

void opl3_reference::reset() {
  std::memset(regs_, 0, sizeof regs_);
  for (slot& s : slots_) s = slot{};
  for (channel& c : channels_) c = channel{};
  for (bool& f : fourop_) f = false;
  opl3_mode_ = false;
  nts_ = false;
  dam_ = false;
  dam_prev_ = false;
  dvb_ = false;
  rhythm_ = false;
  drums_ = 0;
  frame_ = 0;
  noise_ = opl_tables::noise_at_power_on();
  prev_phase17_ = 0;
  pending_b_ = 0;
}

void opl3_reference::write(std::uint16_t reg, std::uint8_t value) {
  if (reg >= 0x200) return;
  regs_[reg] = value;
  const int array = reg >> 8;
  const int r = reg & 0xFF;
  if (array == 1 && r == 0x05) {
    opl3_mode_ = (value & 1) != 0;
    return;
  }
  if (array == 1 && r == 0x04) {
    update_fourop();
    return;
  }
  if (array == 0 && r == 0x08) {
    nts_ = (value & 0x40) != 0;
    return;
  }
  if (array == 0 && r == 0xBD) {
    dam_ = (value & 0x80) != 0;
    dvb_ = (value & 0x40) != 0;
    rhythm_ = (value & 0x20) != 0;
    drums_ = value & 0x1F;
    return;
  }
  if (r >= 0x20 && r < 0xA0) {
    write_slot(array, r & 0x1F, r & 0xE0, value);
  } else if (r >= 0xE0) {
    write_slot(array, r & 0x1F, 0xE0, value);
  } else if (r >= 0xA0 && r < 0xD0 && (r & 0x0F) < 9) {
    write_channel(array, r & 0x0F, r & 0xF0, value);
  }
}

void opl3_reference::write_slot(int array, int offset, int group, std::uint8_t value) {
  const int index = k_offset_to_slot[offset];
  if (index < 0) return;
  slot& s = slots_[array * 18 + index];
  switch (group) {
    case 0x20:
      s.am = (value & 0x80) != 0;
      s.vib = (value & 0x40) != 0;
      s.egt = (value & 0x20) != 0;
      s.ksr = (value & 0x10) != 0;
      s.mult = value & 0x0F;
      break;
    case 0x40:
      s.ksl = static_cast<std::uint8_t>(value >> 6);
      s.tl = value & 0x3F;
      break;
    case 0x60:
      s.ar = static_cast<std::uint8_t>(value >> 4);
      s.dr = value & 0x0F;
      break;
    case 0x80:
      s.sl = static_cast<std::uint8_t>(value >> 4);
      s.rr = value & 0x0F;
      break;
    case 0xE0:
      // In OPL2 mode the chip keeps only the two low waveform bits.
      s.ws = value & (opl3_mode_ ? 0x07 : 0x03);
      break;
    default:
      break;
  }
}

void opl3_reference::write_channel(int array, int index, int group, std::uint8_t value) {
  const int ch_index = array * 9 + index;
  channel& c = channels_[ch_index];
  // The second channel of a 4-operator pair takes its frequency and key
  // from the first; writes to its own A0/B0 are dropped meanwhile.
  const bool second_of_pair = index >= 3 && index < 6 && fourop_[array * 3 + index - 3];
  switch (group) {
    case 0xA0:
      if (second_of_pair) return;
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
      if (index < 3 && fourop_[array * 3 + index]) channels_[ch_index + 3].fnum = c.fnum;
      break;
    case 0xB0:
      if (second_of_pair) return;
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 3) << 8));
      c.block = (value >> 2) & 7;
      c.key = (value & 0x20) != 0;
      if (index < 3 && fourop_[array * 3 + index]) {
        channels_[ch_index + 3].fnum = c.fnum;
        channels_[ch_index + 3].block = c.block;
        channels_[ch_index + 3].key = c.key;
      }
      break;
    case 0xC0:
      c.fb = (value >> 1) & 7;
      c.cnt = (value & 1) != 0;
      // In OPL2 mode a write to C0 routes the channel to both outputs.
      c.out_a = !opl3_mode_ || (value & 0x10) != 0;
      c.out_b = !opl3_mode_ || (value & 0x20) != 0;
      update_fourop();
      break;
    default:
      break;
  }
}

void opl3_reference::update_fourop() {
  const std::uint8_t r = regs_[0x104];
  for (int p = 0; p < 6; ++p) fourop_[p] = opl3_mode_ && ((r >> p) & 1) != 0;
}

void opl3_reference::generate(std::int16_t* out, std::size_t frames) {
  auto clip = [](std::int32_t v) {
    return static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
  };
  for (std::size_t i = 0; i < frames; ++i) {
    std::int32_t a_now = 0;
    std::int32_t b_next = 0;
    step(a_now, b_next);
    out[2 * i] = clip(a_now);
    out[2 * i + 1] = pending_b_;
    pending_b_ = clip(b_next);
  }
}

namespace {

// Linear output of one operator for a 10-bit phase, waveform and 9-bit
// envelope attenuation; 13-bit signed, the negative half is the one's
// complement of the positive.
std::int32_t operator_output(std::uint32_t phase, std::uint8_t ws, std::uint32_t eg_out) {
  phase &= 1023;
  std::uint32_t atten = 0;
  bool negative = false;
  bool silent = false;
  const std::uint32_t quarter = phase & 255;
  const std::uint32_t mirrored = (phase & 256) ? 255 - quarter : quarter;
  switch (ws) {
    case 0:
      atten = opl_tables::log_sin(mirrored);
      negative = (phase & 512) != 0;
      break;
    case 1:
      if (phase & 512)
        silent = true;
      else
        atten = opl_tables::log_sin(mirrored);
      break;
    case 2:
      atten = opl_tables::log_sin(mirrored);
      break;
    case 3:
      if (phase & 256)
        silent = true;
      else
        atten = opl_tables::log_sin(quarter);
      break;
    case 4:
    case 5: {
      // Double-speed sine in the first half of the cycle, silent in the
      // second; the chip mirrors the phase before doubling it, so the
      // falling quarters use the even entries.
      if (phase & 512) {
        silent = true;
      } else {
        const std::uint32_t q7 = phase & 127;
        atten = opl_tables::log_sin(((phase & 128) ? 127 - q7 : q7) << 1);
        negative = ws == 4 && (phase & 256) != 0;
      }
      break;
    }
    case 6:
      atten = 0;
      negative = (phase & 512) != 0;
      break;
    default: {
      negative = (phase & 512) != 0;
      const std::uint32_t p = negative ? (~phase & 511) : (phase & 511);
      atten = p << 3;
      break;
    }
  }
  if (silent) atten = 0x1000;
  atten += eg_out << 3;
  const std::int32_t level = opl_tables::attenuation_to_level(atten);
  return negative ? ~level : level;
}

}  // namespace

int opl3_reference::route_weight(int s) const {
  const int array = s / 18;
  const int local = s % 18;
  const int ch_local = slot_channel(local);
  const bool second = slot_is_second(local);
  if (rhythm_ && array == 0 && ch_local >= 6) {
    // Drums are summed twice; the bass drum is heard through its second
    // operator only.
    return local == 12 ? 0 : 2;
  }
  const int pair_first = ch_local < 3 ? ch_local : ch_local - 3;
  if (ch_local < 6 && fourop_[array * 3 + pair_first]) {
    const channel& first = channels_[array * 9 + pair_first];
    const channel& second_ch = channels_[array * 9 + pair_first + 3];
    const int conn = (first.cnt ? 2 : 0) | (second_ch.cnt ? 1 : 0);
    if (ch_local < 3) return (second ? conn == 1 : conn >= 2) ? 1 : 0;
    return (second || conn == 3) ? 1 : 0;
  }
  return (second || channels_[array * 9 + ch_local].cnt) ? 1 : 0;
}

// The channel whose C0 output enables route slot s (the second channel of
// a 4-operator pair).
const opl3_reference::channel& opl3_reference::route_channel(int s) const {
  const int array = s / 18;
  const int ch_local = slot_channel(s % 18);
  if (ch_local < 3 && fourop_[array * 3 + ch_local]) return channels_[array * 9 + ch_local + 3];
  return channels_[array * 9 + ch_local];
}

bool opl3_reference::routed_a(int s) const {
  return !opl3_mode_ || route_channel(s).out_a;
}
bool opl3_reference::routed_b(int s) const {
  return !opl3_mode_ || route_channel(s).out_b;
}

void opl3_reference::step(std::int32_t& a_now, std::int32_t& b_next) {
  // The late slots of the previous frame reach output A (and the last
  // three output B) only now, through the routing as it stands now.
  for (int s = 15; s < k_slots; ++s) {
    const std::int32_t v = route_weight(s);
    if (v == 0) continue;
    if (routed_a(s)) a_now += slots_[s].out * v;
    if (s >= 33 && routed_b(s)) b_next += slots_[s].out * v;
  }

  const std::uint32_t s_counter = frame_;
  // Tremolo: a triangle over 210 positions of 64 frames each.
  const std::uint32_t trem_pos = (s_counter >> 6) % 210;
  const std::uint32_t trem_full = trem_pos < 105 ? trem_pos : 210 - trem_pos;
  // The depth bit reaches the tremolo one frame late.
  const std::uint32_t trem = dam_prev_ ? (trem_full >> 2) : (trem_full >> 4);
  dam_prev_ = dam_;
  // Vibrato: eight positions of 1024 frames.
  const std::uint32_t vib_pos = (s_counter >> 10) & 7;

  // Envelope timer: ticks on odd frames, counting from the second tick.
  const bool tick = (s_counter & 1) != 0;
  const std::uint32_t eg_timer = s_counter < 2 ? 0 : (s_counter - 2) >> 1;

  const bool rhythm = rhythm_;
  // Noise bits as the hi-hat (slot 13) and, 24 clocks later, the snare
  // drum (slot 16) read them.
  const std::uint32_t noise_bit = noise_ & 1;
  const std::uint32_t noise_sd = ((noise_ >> 1) ^ (noise_ >> 15)) & 1;

  // Phases as the slots stand at the start of this frame.
  std::uint32_t phase10[k_slots];
  for (int s = 0; s < k_slots; ++s) phase10[s] = (slots_[s].phase >> 9) & 1023;

  for (int s = 0; s < k_slots; ++s) {
    slot& sl = slots_[s];
    const int array = s / 18;
    const int local = s % 18;
    int ch_local = slot_channel(local);
    const bool second = slot_is_second(local);
    // The channel whose registers drive this slot's frequency and key.
    int pair = -1;  // 4-op pair index if in one
    bool in_second_half = false;
    if (ch_local < 3 && fourop_[array * 3 + ch_local]) pair = array * 3 + ch_local;
    if (ch_local >= 3 && ch_local < 6 && fourop_[array * 3 + ch_local - 3]) {
      pair = array * 3 + ch_local - 3;
      in_second_half = true;
    }
    // A 4-operator pair's second channel keeps the frequency and key copied
    // from the first channel's A0/B0 writes (see write_channel).
    const channel& fc = channels_[array * 9 + ch_local];
    const channel& own = channels_[array * 9 + ch_local];

    // Rhythm-mode roles on channels 6-8 of the first array.
    const bool drum = rhythm && array == 0 && ch_local >= 6;

    // --- operator output ---
    std::int32_t mod = 0;
    std::uint32_t ph = phase10[s];
    if (drum && (local == 13 || local == 16 || local == 17)) {
      // The hi-hat is computed before the cymbal's phase has moved on: it
      // sees the cymbal phase of the previous frame.
      const std::uint32_t p13 = phase10[13];
      const std::uint32_t p17 = local == 13 ? prev_phase17_ : phase10[17];
      const std::uint32_t b2 = (p13 >> 2) & 1, b3 = (p13 >> 3) & 1, b7 = (p13 >> 7) & 1;
      const std::uint32_t b8 = (p13 >> 8) & 1;
      const std::uint32_t t3 = (p17 >> 3) & 1, t5 = (p17 >> 5) & 1;
      const std::uint32_t x = ((b2 ^ b7) | (b3 ^ t5) | (t3 ^ t5));
      if (local == 13) {  // hi-hat
        ph = (x << 9) | ((x ^ noise_bit) ? 0xD0u : 0x34u);
      } else if (local == 16) {  // snare drum
        ph = (b8 << 9) | ((b8 ^ noise_sd) << 8);
      } else {  // top cymbal
        ph = (x << 9) | 0x80;
      }
    } else if (drum && local == 14) {
      mod = 0;  // tom-tom: no feedback
    } else if (!second && !in_second_half) {
      // first operator of a channel: self-feedback
      if (own.fb != 0) mod = (sl.out + sl.out_prev) >> (9 - own.fb);
    } else if (pair < 0) {
      // second operator of a two-operator channel
      if (!own.cnt) mod = slots_[s - 3].out;
    } else {
      const channel& first = channels_[array * 9 + (pair % 3)];
      const channel& second_ch = channels_[array * 9 + (pair % 3) + 3];
      if (!in_second_half) {
        // op2
        if (!first.cnt) mod = slots_[s - 3].out;
      } else if (!second) {
        // op3, fed by op2 except in FM-AM
        if (!(!first.cnt && second_ch.cnt)) mod = slots_[s - 3].out;
      } else {
        // op4, fed by op3 except in AM-AM
        if (!(first.cnt && second_ch.cnt)) mod = slots_[s - 3].out;
      }
    }
    if (drum && local == 15 && own.cnt) mod = 0;

    // total attenuation
    const std::uint32_t ksl_full = [&] {
      const std::int32_t v = (k_ksl_rom[fc.fnum >> 6] << 2) - ((8 - fc.block) << 5);
      return v > 0 ? static_cast<std::uint32_t>(v) : 0u;
    }();
    std::uint32_t eg_out = sl.env + (static_cast<std::uint32_t>(sl.tl) << 2) +
                           (ksl_full >> k_ksl_shift[sl.ksl]) + (sl.am ? trem : 0);
    if (eg_out > 511) eg_out = 511;
    std::uint8_t ws = opl3_mode_ ? sl.ws : (sl.ws & 3);
    const std::int32_t o = operator_output(ph + static_cast<std::uint32_t>(mod), ws, eg_out);
    sl.out_prev = sl.out;
    sl.out = static_cast<std::int16_t>(o);

    // --- accumulation into the outputs ---
    if (s < 33) {
      const std::int32_t v = route_weight(s);
      if (v != 0) {
        if (s < 15 && routed_a(s)) a_now += o * v;
        if (routed_b(s)) b_next += o * v;
      }
    }

    // --- envelope generator ---
    const std::uint32_t ks_full = (static_cast<std::uint32_t>(fc.block) << 1) |
                                  ((nts_ ? (fc.fnum >> 8) : (fc.fnum >> 9)) & 1u);
    const std::uint32_t ks = sl.ksr ? ks_full : (ks_full >> 2);
    auto effective_rate = [&](std::uint32_t rate) -> std::uint32_t {
      if (rate == 0) return 0;
      const std::uint32_t r = rate * 4 + ks;
      return r > 63 ? 63 : r;
    };
    std::uint32_t rate = 0;
    switch (sl.state) {
      case eg_attack:
        rate = effective_rate(sl.ar);
        break;
      case eg_decay:
        rate = effective_rate(sl.dr);
        break;
      case eg_sustain:
        rate = sl.egt ? 0 : effective_rate(sl.rr);
        break;
      case eg_release:
        rate = effective_rate(sl.rr);
        break;
    }
    std::uint32_t inc = 0;
    if (rate != 0) {
      const std::uint32_t hi = rate >> 2;
      const std::uint32_t lo = rate & 3;
      if (hi < 12) {
        if (tick && eg_timer != 0) {
          const std::uint32_t b = 11 - hi;
          if ((eg_timer & ((1u << b) - 1)) == 0) inc = k_eg_pattern[lo][(eg_timer >> b) & 7];
        }
      } else {
        const std::uint32_t shift = hi - 12 + k_eg_extra[lo][eg_timer & 3];
        if (shift == 0)
          inc = tick ? 1 : 0;
        else
          inc = shift >= 3 ? 4u : (1u << (shift - 1));
      }
    }
    std::int32_t env = sl.env;
    if (sl.state == eg_attack) {
      if (env == 0) {
        sl.state = eg_decay;
      } else if (rate >= 60) {
        // rates 60-63 attack only through the jump at key-on
      } else if (inc != 0) {
        env += (~env * static_cast<std::int32_t>(inc)) >> 3;
        if (env < 0) env = 0;
      }
    } else {
      if (sl.state == eg_decay && (env >> 4) == (sl.sl == 15 ? 31 : sl.sl)) {
        sl.state = eg_sustain;
      } else if ((env & 0x1F8) == 0x1F8) {
        env = 0x1FF;
      } else {
        env += static_cast<std::int32_t>(inc);
        if (env > 0x1FF) env = 0x1FF;
      }
    }

    // --- key ---
    bool key = fc.key;
    if (drum) {
      static constexpr std::uint8_t k_drum_bit[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                                      0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};
      key = key || (drums_ & k_drum_bit[local]) != 0;
    }
    bool reset_phase = false;
    if (key && !sl.key) {
      // A key-on replaces this frame's envelope step.
      sl.state = eg_attack;
      reset_phase = true;
      env = effective_rate(sl.ar) >= 60 ? 0 : sl.env;
    } else if (!key && sl.key) {
      // A key-off during the attack stops it at once.
      if (sl.state == eg_attack) env = sl.env;
      sl.state = eg_release;
    }
    sl.key = key;
    sl.env = static_cast<std::uint16_t>(env);

    // --- phase generator ---
    std::int32_t f = fc.fnum;
    if (sl.vib) {
      std::int32_t range = (fc.fnum >> 7) & 7;
      if ((vib_pos & 3) == 0)
        range = 0;
      else if (vib_pos & 1)
        range >>= 1;
      if (!dvb_) range >>= 1;
      if (vib_pos & 4) range = -range;
      f += range;
    }
    const std::uint32_t base = (static_cast<std::uint32_t>(f) << fc.block) >> 1;
    const std::uint32_t phase_inc = (base * k_mult_x2[sl.mult]) >> 1;
    sl.phase = ((reset_phase ? 0 : sl.phase) + phase_inc) & 0x7FFFF;
  }

  prev_phase17_ = phase10[17];
  noise_ = opl_tables::noise_advance_frame(noise_);
  ++frame_;
}

}  // namespace nuv
