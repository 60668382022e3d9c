// The chip's two ROM tables, generated from their formulas: a quarter wave
// of log-sine attenuation and the exponent that turns attenuation back into
// a linear level.
#pragma once
#include <cstdint>

namespace nuv {

namespace opl_tables {

// Attenuation of sin((i + 0.5) * pi / 512) in 1/256 units of a factor of two
// (-log2(sin) * 256, rounded), i = 0..255: 2137 at 0, 0 at 255.
std::uint16_t log_sin(std::uint32_t i);

// The exponent ROM: round((2^(i / 256) - 1) * 1024), i = 0..255.
std::uint16_t exponent(std::uint32_t i);

// Linear level (0..4084) for an attenuation in 1/256 units of a factor of
// two: the exponent of the fraction, shifted down by the whole part.
inline std::int32_t attenuation_to_level(std::uint32_t atten);

// The noise generator: a 23-bit shift register stepped once per master
// clock, new bit 22 = bit 0 xor bit 14, read at bit 0.
inline constexpr std::uint32_t noise_step(std::uint32_t state) {
  return (state >> 1) | ((((state >> 14) ^ state) & 1u) << 22);
}
// The register as the hi-hat of frame 0 reads it: 57 clocks before the
// power-on value 1.
std::uint32_t noise_at_power_on();
// The register 288 clocks (one frame) later.
inline std::uint32_t noise_advance_frame(std::uint32_t state);

// The eight waveforms over a full 10-bit phase, in the log domain: bits
// 0-12 the attenuation (log-sine, or k_wave_silent where the waveform is
// flat zero), bit 15 set on the negative half.
inline constexpr std::uint16_t k_wave_silent = 0x1000;
inline constexpr std::uint16_t k_wave_negative = 0x8000;
inline std::uint16_t wave(std::uint32_t ws, std::uint32_t phase);

// (exponent(255 - i) + 1024) * 2: the level of attenuation i (0..255) before
// the shift by its whole part; attenuation_to_level(a) is
// level_mantissa(a & 255) >> (a >> 8) for a < 0x2000.
inline std::uint16_t level_mantissa(std::uint32_t i);

namespace detail {
struct rom {
  std::uint16_t log_sin[256];
  std::uint16_t exponent[256];
  std::uint16_t level_mantissa[256];
  std::uint16_t wave[8][1024];
  std::uint32_t noise_frame[3][256];  // one frame of noise steps, by state byte
};
extern const rom k_rom;
}  // namespace detail

inline std::uint16_t log_sin(std::uint32_t i) {
  return detail::k_rom.log_sin[i & 255];
}
inline std::uint16_t exponent(std::uint32_t i) {
  return detail::k_rom.exponent[i & 255];
}

inline std::uint16_t wave(std::uint32_t ws, std::uint32_t phase) {
  return detail::k_rom.wave[ws & 7][phase & 1023];
}
inline std::uint16_t level_mantissa(std::uint32_t i) {
  return detail::k_rom.level_mantissa[i & 255];
}
// wave(ws, phase) as one index: ws * 1024 + phase, below 8192, read as a
// signed value (negative on the negative half).
inline std::int16_t signed_wave_entry(std::uint32_t index) {
  return static_cast<std::int16_t>((&detail::k_rom.wave[0][0])[index]);
}

inline std::uint32_t noise_advance_frame(std::uint32_t state) {
  return detail::k_rom.noise_frame[0][state & 0xFF] ^
         detail::k_rom.noise_frame[1][(state >> 8) & 0xFF] ^
         detail::k_rom.noise_frame[2][(state >> 16) & 0x7F];
}

inline std::int32_t attenuation_to_level(std::uint32_t atten) {
  if (atten >= 0x1000) return 0;
  const std::uint32_t mantissa = (exponent(255 - (atten & 255)) + 1024u) << 1;
  return static_cast<std::int32_t>(mantissa >> (atten >> 8));
}

}  // namespace opl_tables

}  // namespace nuv
