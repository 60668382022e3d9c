// The player's whole state at the start of a tick: everything that decides
// which port operations the tick and every later one make. Two ticks with
// equal states are followed by the same port operations, at the same
// offsets from their timer ticks, for ever.
#pragma once
#include <array>
#include <cstdint>

#include "driver/music_driver.h"
#include "hw/pc_bus.h"
#include "song/song.h"

namespace nuv {

struct player_state {
  // Where the tick plays: the line it plays and the tick within that line.
  // A tick that starts a line is taken after its move (the next line, or the
  // pending jump), so a loop back to a line is the same state however the
  // cursor got there; the track cursors follow from position and line.
  std::uint16_t position = 0;
  std::uint16_t line = 0;
  std::uint16_t accumulated_ticks = 0;
  std::uint16_t jump_position = 0;
  std::uint16_t speed = 0;
  std::uint16_t tempo = 0;
  std::uint16_t playing = 0;
  std::uint16_t programmed_tempo = 0;
  std::array<freq_regs, music_driver::k_channels> channel_freq{};
  std::array<std::int32_t, music_driver::k_channels> slide_offset{};
  std::array<std::int32_t, music_driver::k_channels> porta_target{};
  std::array<std::uint16_t, music_driver::k_channels> porta_speed{};
  std::array<std::uint16_t, music_driver::k_channels> vibrato_up{};
  std::array<std::int16_t, music_driver::k_channels> vibrato_offset{};
  std::array<std::uint8_t, 256> shadow_left{};
  std::array<std::uint8_t, 256> shadow_right{};
  // The timer's divisor (the driver always programs it whole, so its access
  // state is the same between ticks) and how late the handler starts: the
  // clock by which the previous handler's operations run past the tick.
  std::uint32_t divisor = 0;
  std::uint64_t lateness = 0;

  friend bool operator==(const player_state&, const player_state&) = default;
};

// The state before the bus runs the next tick.
player_state state_before_tick(const song& s, const music_driver& d, const pc_bus& bus);

// A 64-bit digest of every field, for finding candidate repeats cheaply.
std::uint64_t hash_of(const player_state& state);

}  // namespace nuv
