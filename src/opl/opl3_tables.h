// The chip's two ROM tables, generated from their formulas: a quarter wave
// of log-sine attenuation and the exponent that turns attenuation back into
// a linear level.
#pragma once
#include <cstdint>

namespace opl_tables {

// Attenuation of sin((i + 0.5) * pi / 512) in 1/256 units of a factor of two
// (-log2(sin) * 256, rounded), i = 0..255: 2137 at 0, 0 at 255.
std::uint16_t log_sin(std::uint32_t i);

// The exponent ROM: round((2^(i / 256) - 1) * 1024), i = 0..255.
std::uint16_t exponent(std::uint32_t i);

// Linear level (0..4084) for an attenuation in 1/256 units of a factor of
// two: the exponent of the fraction, shifted down by the whole part.
inline std::int32_t attenuation_to_level(std::uint32_t atten);

namespace detail {
struct rom {
  std::uint16_t log_sin[256];
  std::uint16_t exponent[256];
};
extern const rom k_rom;
}  // namespace detail

inline std::uint16_t log_sin(std::uint32_t i) { return detail::k_rom.log_sin[i & 255]; }
inline std::uint16_t exponent(std::uint32_t i) { return detail::k_rom.exponent[i & 255]; }

inline std::int32_t attenuation_to_level(std::uint32_t atten) {
  if (atten >= 0x1000) return 0;
  const std::uint32_t mantissa = (exponent(255 - (atten & 255)) + 1024u) << 1;
  return static_cast<std::int32_t>(mantissa >> (atten >> 8));
}

}  // namespace opl_tables
