// Key-on masking of muted channels.
#include "tool/lib/track_mute.h"

namespace {
constexpr std::uint8_t k_key_on = 0x20;  // B0 bit 5
// Register 0xBD, rhythm mode: bit 4 bass drum (channel 6), bits 3 and 0
// snare and hi-hat (channel 7), bits 2 and 1 tom-tom and cymbal (channel 8).
constexpr std::uint8_t k_drums_of_channel6 = 0x10;
constexpr std::uint8_t k_drums_of_channel7 = 0x09;
constexpr std::uint8_t k_drums_of_channel8 = 0x06;
}  // namespace

std::uint8_t muting_ports::filter(std::uint16_t reg, std::uint8_t value, std::uint32_t muted) {
  if (muted == 0) return value;
  const unsigned bank = (reg >> 8) & 1u;
  const unsigned r = reg & 0xFFu;
  if (r >= 0xB0 && r <= 0xB8) {
    const unsigned channel = bank * 9 + (r - 0xB0);
    if ((muted >> channel) & 1u) value = static_cast<std::uint8_t>(value & ~k_key_on);
  } else if (r == 0xBD) {
    const unsigned base = bank * 9;
    if ((muted >> (base + 6)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel6);
    if ((muted >> (base + 7)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel7);
    if ((muted >> (base + 8)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel8);
  }
  return value;
}

void muting_ports::write_port(std::uint16_t port, std::uint8_t value) {
  const opl_port_decoder::decoded d = decoder_.write_port(port, value);
  // A write that reaches two chips at once (the AdLib pair on the two-chip
  // card) is muted if either channel is.
  std::uint8_t out = value;
  for (int i = 0; i < d.count; ++i) out = static_cast<std::uint8_t>(out & filter(d.reg[i], value, muted_));
  inner_.write_port(port, out);
}
