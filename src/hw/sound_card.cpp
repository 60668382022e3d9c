// Stereo mixing of the four FM card arrangements.
#include "hw/sound_card.h"

#include <algorithm>

namespace nuv {

// Keeps the raw number for card_type(), while ports_ reduces it to one of the three wirings that
// route, channel_key, carrier_attenuation and generate all read.
void sound_card::select_card_type(std::int16_t card_type) {
  card_type_ = card_type;
  ports_.select_card_type(card_type);
}

sound_card::chip_register sound_card::route(std::uint16_t reg) const {
  // The two-chip card has one register bank per chip; the OPL3 takes both
  // arrays itself.
  if (ports_.hardware() == opl_hardware::dual_opl2) {
    // Register 0x1B0 becomes chip 1, register 0xB0; 0x0B0 stays on chip 0.
    return {static_cast<std::uint8_t>((reg >> 8) & 1u), static_cast<std::uint16_t>(reg & 0xFFu)};
  }
  return {0, reg};
}

bool sound_card::channel_key(int ch) const {
  switch (ports_.hardware()) {
    case opl_hardware::opl2:
      // The range test comes first, so channels 9 to 17 give false without asking the chip.
      return ch < 9 && chips_[0].channel_key(ch);
    case opl_hardware::dual_opl2:
      // Division binds tighter than the mask: channel 12 is chip 1, its channel 3.
      return chips_[ch / 9 & 1].channel_key(ch % 9);
    case opl_hardware::opl3:
      return chips_[0].channel_key(ch);
  }
  return false;
}

std::uint16_t sound_card::carrier_attenuation(int ch) const {
  // All nine bits set, the largest attenuation this returns for a channel the card lacks.
  constexpr std::uint16_t k_silent = 0x1FF;
  switch (ports_.hardware()) {
    case opl_hardware::opl2:
      return ch < 9 ? chips_[0].carrier_attenuation(ch) : k_silent;
    case opl_hardware::dual_opl2:
      return chips_[ch / 9 & 1].carrier_attenuation(ch % 9);
    case opl_hardware::opl3:
      return chips_[0].carrier_attenuation(ch);
  }
  return k_silent;
}

void sound_card::write_port(std::uint16_t port, std::uint8_t value) {
  const card_ports::decoded d = ports_.write_port(port, value);
  // An index write only latches and gives a count of 0, so no chip is touched.
  for (int i = 0; i < d.count; ++i) write_chip(route(d.reg[i]), value);
}

void sound_card::generate(std::int16_t* out, std::size_t frames) {
  std::int16_t first[k_mix_block * 2];
  std::int16_t second[k_mix_block * 2];
  const opl_hardware wiring = ports_.hardware();
  while (frames > 0) {
    // The stack buffers hold k_mix_block frames, so 600 frames are made as 256, 256 and 88.
    const std::size_t n = std::min(frames, k_mix_block);
    chips_[0].generate(first, n);
    switch (wiring) {
      case opl_hardware::opl2:
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = first[2 * i];
          out[2 * i + 1] = first[2 * i];
        }
        break;
      case opl_hardware::dual_opl2:
        // Both chips advance by the same n, which keeps left and right in step.
        chips_[1].generate(second, n);
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = first[2 * i];
          out[2 * i + 1] = second[2 * i];
        }
        break;
      case opl_hardware::opl3:
        std::copy(first, first + 2 * n, out);
        break;
    }
    out += 2 * n;
    frames -= n;
  }
}

}  // namespace nuv
