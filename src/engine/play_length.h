// How much of a song a render or an export covers, from its length, the
// user's --loops / --seconds choice and the default maximum.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/song_length.h"

namespace nuv {

// A render without --seconds stops here at the latest: 20 minutes.
inline constexpr double k_default_max_seconds = 20.0 * 60.0;
// --seconds cannot ask for more than a day.
inline constexpr double k_largest_seconds = 24.0 * 3600.0;
inline constexpr double k_default_fade_seconds = 8.0;

struct play_span {
  std::uint64_t end_clock = 0;  // timer clocks from the start
  // Where the last whole pass of the loop begins (exports mark it as the
  // loop point); absent when the span holds no whole loop to repeat.
  std::optional<std::uint64_t> loop_clock;
  // An export that ends on the exact repeat: it holds ticks 1 to end_tick - 1
  // and ends where tick end_tick's handler starts, with the loop point where
  // tick loop_tick's does, so that the jump back continues the song exactly.
  std::optional<std::uint64_t> end_tick;
  std::optional<std::uint64_t> loop_tick;
  // The loop point is the musical loop's, where the player's whole state
  // does not come round: a player looping there goes on slightly otherwise.
  bool approximate_loop = false;
  bool song_still_playing = false;  // true: the song goes on past the end (fade it)
  bool capped = false;              // the default maximum cut it short
};

struct play_request {
  // How often the looping part plays; the first pass counts as one.
  unsigned loops = 2;
  std::optional<double> seconds;  // a fixed duration instead
};

// Looping songs play up to the start of the loop, then the loop `loops`
// times; songs that stop end after the stopping tick; songs that neither
// stop nor repeat play to the default maximum. --seconds gives exactly that
// long. Without --seconds the span is cut at the default maximum.
play_span plan_span(const song_length& length, const play_request& request);

// The same for an export: a looping song is written up to the start L of
// its exact repeat, then its period `loops` times, the loop point at the
// start of the last; without an exact repeat within the search bound, with
// the musical loop (approximate_loop).
play_span plan_export_span(const song_length& length, const play_request& request);

}  // namespace nuv
