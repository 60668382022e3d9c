// Builds the log-sine and exponent ROM tables once, at start-up.
#include "opl/opl3_tables.h"

#include <cmath>

#include "opl/opl3.h"

namespace nuv {

namespace opl_tables::detail {

namespace {

// One waveform entry. The sine quarters are read forwards then mirrored;
// waveforms 4 and 5 run the sine at double speed over the first half cycle
// (mirroring the phase before doubling it, so falling quarters use the even
// entries) and are silent over the second.
std::uint16_t wave_entry(const rom& r, std::uint32_t ws, std::uint32_t phase) {
  const std::uint32_t quarter = phase & 255;
  const std::uint32_t mirrored = (phase & 256) ? 255 - quarter : quarter;
  const bool second_half = (phase & 512) != 0;
  std::uint32_t atten = 0;
  bool negative = false;
  bool silent = false;
  switch (ws) {
    case 0:  // sine
      atten = r.log_sin[mirrored];
      negative = second_half;
      break;
    case 1:  // half sine
      silent = second_half;
      atten = r.log_sin[mirrored];
      break;
    case 2:  // absolute sine
      atten = r.log_sin[mirrored];
      break;
    case 3:  // rising quarters of the absolute sine
      silent = (phase & 256) != 0;
      atten = r.log_sin[quarter];
      break;
    case 4:    // double-speed sine, first half only
    case 5: {  // double-speed absolute sine, first half only
      const std::uint32_t q7 = phase & 127;
      silent = second_half;
      atten = r.log_sin[((phase & 128) ? 127 - q7 : q7) << 1];
      negative = ws == 4 && (phase & 256) != 0;
      break;
    }
    case 6:  // square
      negative = second_half;
      break;
    default: {  // logarithmic sawtooth: attenuation grows linearly over each half
      negative = second_half;
      atten = (negative ? (~phase & 511) : (phase & 511)) << 3;
      break;
    }
  }
  if (silent) return k_wave_silent;
  return static_cast<std::uint16_t>(atten | (negative ? k_wave_negative : 0u));
}

rom build_rom() {
  rom r{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * pi / 512.0);
    r.log_sin[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    r.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  for (int i = 0; i < 256; ++i) {
    r.level_mantissa[i] = static_cast<std::uint16_t>((r.exponent[255 - i] + 1024) << 1);
  }
  for (std::uint32_t ws = 0; ws < 8; ++ws) {
    for (std::uint32_t phase = 0; phase < 1024; ++phase)
      r.wave[ws][phase] = wave_entry(r, ws, phase);
  }
  // The shift register is linear, so a frame's 288 steps act on each state
  // bit independently: tabulate the effect of every byte.
  for (int part = 0; part < 3; ++part) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint32_t state = (v << (8 * part)) & 0x7FFFFF;
      for (std::uint32_t clock = 0; clock < opl3::k_clocks_per_frame; ++clock)
        state = noise_step(state);
      r.noise_frame[part][v] = state;
    }
  }
  return r;
}
}  // namespace

const rom k_rom = build_rom();

}  // namespace opl_tables::detail

namespace opl_tables {

std::uint32_t noise_at_power_on() {
  // Step back 57 clocks from 1: the bit that left at bit 0 is recovered
  // from the new bit 22 and bit 13 (old bit 14).
  std::uint32_t state = 1;
  for (int i = 0; i < 57; ++i) {
    const std::uint32_t old_bit0 = ((state >> 22) ^ (state >> 13)) & 1u;
    state = ((state << 1) & 0x7FFFFF) | old_bit0;
  }
  return state;
}

}  // namespace opl_tables

}  // namespace nuv
