// Builds the log-sine and exponent ROM tables once, at start-up.
#include "opl/opl3_tables.h"

#include <cmath>

#include "opl/opl3.h"

namespace opl_tables::detail {

namespace {
rom build_rom() {
  rom r{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * pi / 512.0);
    r.log_sin[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    r.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  // The shift register is linear, so a frame's 288 steps act on each state
  // bit independently: tabulate the effect of every byte.
  for (int part = 0; part < 3; ++part) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint32_t state = (v << (8 * part)) & 0x7FFFFF;
      for (std::uint32_t clock = 0; clock < opl3::k_clocks_per_frame; ++clock) state = noise_step(state);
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
