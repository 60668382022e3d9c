// Port decoding of the four FM card arrangements.
#include "hw/card_ports.h"

namespace nuv {

// Turns port writes into the chip registers they reach, and port reads into a status byte,
// according to hardware_. An index port only stores a register number in latched_; a later data
// port write returns it in decoded, with k_second_bank marking the second chip or array. The
// latches last between calls, so the index must be written before its data.
card_ports::decoded card_ports::write_port(std::uint16_t port, std::uint8_t value) {
  decoded out;
  const bool dual = hardware_ == opl_hardware::dual_opl2;
  switch (port) {
    case k_adlib_index_port:
      latched_[0] = value;
      if (dual) latched_[1] = value;
      break;
    case k_adlib_data_port:
      out.reg[out.count++] = latched_[0];
      // On a dual card these ports reach both chips, so one write yields two registers.
      if (dual) out.reg[out.count++] = static_cast<std::uint16_t>(k_second_bank | latched_[1]);
      break;
    case k_sb_left_index_port:
      latched_[0] = value;
      break;
    case k_sb_left_data_port:
      out.reg[out.count++] = latched_[0];
      break;
    case k_sb_right_index_port:
      // The OPL3's second array shares the chip's one address latch.
      if (dual) latched_[1] = value;
      if (hardware_ == opl_hardware::opl3)
        latched_[0] = static_cast<std::uint16_t>(k_second_bank | value);
      break;
    case k_sb_right_data_port:
      if (dual) out.reg[out.count++] = static_cast<std::uint16_t>(k_second_bank | latched_[1]);
      // All data ports use this one latch on an OPL3, so the last index port written picks the
      // array.
      if (hardware_ == opl_hardware::opl3) out.reg[out.count++] = latched_[0];
      break;
    default:
      break;
  }
  return out;
}

std::uint8_t card_ports::read_port(std::uint16_t port) const {
  const std::uint8_t status = hardware_ == opl_hardware::opl3 ? k_opl3_status : k_opl2_status;
  switch (port) {
    case k_adlib_index_port:
    case k_sb_left_index_port:
      return status;
    case k_sb_right_index_port:
      return hardware_ == opl_hardware::opl2 ? k_floating_bus : status;
    default:
      return k_floating_bus;
  }
}

}  // namespace nuv
