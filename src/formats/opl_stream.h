// The register stream that FM chips receive, in the shape the exporters
// take it: one write at a time, in order, each with its moment.
#pragma once
#include <cstdint>

#include "hw/card_ports.h"

namespace nuv {

// Whether a register exists on the chip and can change what it does. The
// operator registers come in groups of 0x20 (0x20, 0x40, 0x60, 0x80, 0xE0),
// each holding 18 operators at offsets 0x00-0x15 less 0x06, 0x07, 0x0E and
// 0x0F; the channel registers A0, B0 and C0 hold channels 0-8.
inline bool opl_register_exists(opl_hardware hardware, std::uint16_t reg) {
  const unsigned bank = reg >> 8;
  const unsigned r = reg & 0xFFu;
  if (bank > 1) return false;
  if (bank == 1 && hardware == opl_hardware::opl2) return false;
  const unsigned group = r & 0xE0u;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const unsigned offset = r & 0x1Fu;
    return offset < 0x16 && (offset & 7u) < 6;
  }
  if ((r >= 0xA0 && r <= 0xA8) || (r >= 0xB0 && r <= 0xB8) || (r >= 0xC0 && r <= 0xC8)) return true;
  if (bank == 1 && hardware == opl_hardware::opl3) {
    // The second array's globals: 4-operator connections and the OPL3 enable.
    return r == 0x04 || r == 0x05;
  }
  // Test/waveform enable, the two timers and their control, keyboard split
  // and composite sine, and the rhythm/depth register.
  return r == 0x01 || r == 0x02 || r == 0x03 || r == 0x04 || r == 0x08 || r == 0xBD;
}

}  // namespace nuv
