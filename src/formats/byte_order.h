// Little-endian fields of the binary formats we write and read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nuv {

// Moves 16-bit and 32-bit values to and from little-endian bytes by shifting, so the host's own
// order does not matter. The put functions append to a vector, while store and load work at an
// offset in existing bytes and leave bounds to the caller.
inline void put_u16le(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32le(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

inline void store_u32le(std::span<std::uint8_t> at, std::size_t offset, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i)
    at[offset + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline std::uint16_t load_u16le(std::span<const std::uint8_t> at, std::size_t offset) {
  return static_cast<std::uint16_t>(at[offset] | (at[offset + 1] << 8));
}

inline std::uint32_t load_u32le(std::span<const std::uint8_t> at, std::size_t offset) {
  // Widened before shifting, because a byte promotes to signed int, which 0x80 << 24 would
  // overflow.
  return static_cast<std::uint32_t>(at[offset]) |
         (static_cast<std::uint32_t>(at[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(at[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(at[offset + 3]) << 24);
}

}  // namespace nuv
