// Software model of the Yamaha YMF262 (OPL3) FM synthesis chip, including
// its OPL2-compatible power-on mode, producing the chip's two outputs at its
// native sample rate (14318180 / 288 Hz, about 49716 frames per second).
#pragma once
#include <cstddef>
#include <cstdint>

class opl3 {
 public:
  static constexpr std::uint32_t k_master_clock_hz = 14318180;
  static constexpr std::uint32_t k_clocks_per_frame = 288;  // native rate = 14318180/288 Hz

  opl3() { reset(); }

  // Back to the power-on state: every register 0, OPL2-compatible mode.
  void reset();
  // Register write between frames; reg 0x000-0x0FF is the first register
  // array, 0x100-0x1FF the second. Out-of-range addresses are ignored.
  void write(std::uint16_t reg, std::uint8_t value);
  // Produces `frames` frames, interleaved: output A, output B per frame.
  void generate(std::int16_t* out, std::size_t frames);

 private:
  std::uint8_t regs_[0x200];  // raw register file, the truth
};
