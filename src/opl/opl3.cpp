// Placeholder body of the chip model: the registers are kept, the output is
// silent until the operator engine lands.
#include "opl/opl3.h"

#include <cstring>

void opl3::reset() { std::memset(regs_, 0, sizeof regs_); }

void opl3::write(std::uint16_t reg, std::uint8_t value) {
  if (reg < 0x200) regs_[reg] = value;
}

void opl3::generate(std::int16_t* out, std::size_t frames) {
  std::memset(out, 0, frames * 2 * sizeof(std::int16_t));
}
