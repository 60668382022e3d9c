// Port decoding and stereo mixing of the four FM card arrangements.
#include "hw/sound_card.h"

#include <algorithm>

namespace {

// Register-number offset of the YMF262's second register array.
constexpr std::uint16_t k_second_array = 0x100;

}  // namespace

void sound_card::select_card_type(std::int16_t card_type) {
  card_type_ = card_type;
  switch (card_type) {
    case k_card_adlib:
    case k_card_sb_opl2:
      wiring_ = wiring::one_opl2;
      break;
    case k_card_sb_opl3:
      wiring_ = wiring::opl3;
      break;
    default:
      wiring_ = wiring::dual_opl2;
      break;
  }
}

void sound_card::latch(std::size_t chip_index, std::uint16_t register_base, std::uint8_t value) {
  latched_[chip_index] = static_cast<std::uint16_t>(register_base | value);
}

void sound_card::write_latched(std::size_t chip_index, std::uint8_t value) {
  chips_[chip_index].write(latched_[chip_index], value);
}

void sound_card::write_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case k_adlib_index_port:
      // The AdLib ports reach the first chip on every card; the two-chip card
      // sends them to both chips, so that AdLib software plays on both sides.
      latch(0, 0, value);
      if (wiring_ == wiring::dual_opl2) latch(1, 0, value);
      break;
    case k_adlib_data_port:
      write_latched(0, value);
      if (wiring_ == wiring::dual_opl2) write_latched(1, value);
      break;
    case k_sb_left_index_port:
      latch(0, 0, value);
      break;
    case k_sb_left_data_port:
      write_latched(0, value);
      break;
    case k_sb_right_index_port:
      if (wiring_ == wiring::dual_opl2) latch(1, 0, value);
      if (wiring_ == wiring::opl3) latch(0, k_second_array, value);
      break;
    case k_sb_right_data_port:
      if (wiring_ == wiring::dual_opl2) write_latched(1, value);
      if (wiring_ == wiring::opl3) write_latched(0, value);
      break;
    default:
      break;
  }
}

std::uint8_t sound_card::read_port(std::uint16_t port) {
  const std::uint8_t status = wiring_ == wiring::opl3 ? k_opl3_status : k_opl2_status;
  switch (port) {
    case k_adlib_index_port:
    case k_sb_left_index_port:
      return status;
    case k_sb_right_index_port:
      return wiring_ == wiring::one_opl2 ? k_floating_bus : status;
    default:
      return k_floating_bus;
  }
}

void sound_card::generate(std::int16_t* out, std::size_t frames) {
  std::int16_t first[k_mix_block * 2];
  std::int16_t second[k_mix_block * 2];
  while (frames > 0) {
    const std::size_t n = std::min(frames, k_mix_block);
    chips_[0].generate(first, n);
    switch (wiring_) {
      case wiring::one_opl2:
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = first[2 * i];
          out[2 * i + 1] = first[2 * i];
        }
        break;
      case wiring::dual_opl2:
        chips_[1].generate(second, n);
        for (std::size_t i = 0; i < n; ++i) {
          out[2 * i] = first[2 * i];
          out[2 * i + 1] = second[2 * i];
        }
        break;
      case wiring::opl3:
        std::copy(first, first + 2 * n, out);
        break;
    }
    out += 2 * n;
    frames -= n;
  }
}
