// How long a song plays: the engine run tick by tick without audio, as
// rivuvud would play it, until the song stops or comes back to a line
// start it has been at before.
//
// Tick K fires at timer clock C_K: C_1 is one divisor (as the timer was
// programmed before the song started) after the start, and each later tick
// one divisor (as the previous tick left the timer) after the one before,
// so the times follow every tempo change. Tick K sounds from C_K to C_K+1.
//
// A song stops when an effect stops playback (effect 15 with 255); it ends
// after the tick that stopped it. It loops when a line starts in a state
// seen at an earlier line start: the same position and line, the same
// pending jump, speed and tempo (taken after the line's first tick, when
// the line's one-time effects have acted). From then on it plays the same
// lines at the same times for ever, so the loop runs from the first visit
// to the second.
//
// That is the musical loop. The player's whole state (see player_state.h:
// every channel's slide, vibrato and volume, the register shadows, the timer)
// may take longer to come round: the exact repeat is the earliest tick L and
// the shortest period Q, a whole number of musical loops, after which the
// state at the start of tick L + Q is the one at the start of tick L. From L
// on, every port operation then repeats with period Q.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "hw/pit.h"

namespace nuv {

enum class song_ending : std::uint8_t {
  loops,      // comes back to an earlier state
  stops,      // an effect stopped playback
  unbounded,  // neither within the search bound
};

struct exact_repeat {
  std::uint64_t tick = 0;           // L, from 1
  std::uint64_t clock = 0;          // C_L, when its timer tick fires
  std::uint64_t start_clock = 0;    // S_L, when its handler's first operation happens
  std::uint64_t period_ticks = 0;   // Q
  std::uint64_t period_clocks = 0;  // C_{L+Q} - C_L
  std::uint64_t musical_loops = 0;  // Q in musical loops

  friend bool operator==(const exact_repeat&, const exact_repeat&) = default;
};

struct song_length {
  song_ending ending = song_ending::unbounded;
  // The first pass: `ticks` ticks, ending at timer clock `end_clock` (for a
  // loop, where the loop begins again; for a stop, where the tick after the
  // stopping one would have come; unbounded: the bound).
  std::uint64_t ticks = 0;
  std::uint64_t end_clock = 0;
  // The loop (ending == loops): its first tick and that tick's clock, and
  // where it starts in the song.
  std::uint64_t loop_tick = 0;   // tick number, from 1
  std::uint64_t loop_clock = 0;  // C of that tick
  std::uint16_t loop_position = 0;
  std::uint16_t loop_line = 0;

  // The exact repeat (ending == loops), when it comes within the bound.
  std::optional<exact_repeat> exact;

  std::uint64_t loop_ticks() const { return ticks + 1 - loop_tick; }
  std::uint64_t loop_clocks() const { return end_clock - loop_clock; }
  // Whether the exact repeat is something other than the musical loop, or
  // missing where the song loops.
  bool exact_differs() const {
    if (ending != song_ending::loops) return false;
    return !exact || exact->tick != loop_tick || exact->period_ticks != loop_ticks();
  }
};

// The search gives up after this much song time: one hour.
inline constexpr std::uint64_t k_length_search_bound_clocks = 3600ull * k_timer_clock_hz;

class engine;

// Runs an engine that has just opened its module, without sound: the
// musical loop, then the exact repeat; the engine is put back as it was.
// `bound` is the most song time searched, in timer clocks (for the exact
// repeat, up to the start of tick L + Q).
song_length measure_song_length(engine& run, std::uint64_t bound = k_length_search_bound_clocks);
// The same for module bytes (a default result if they are not a module).
song_length find_song_length(const std::vector<std::uint8_t>& module_bytes,
                             std::uint64_t bound = k_length_search_bound_clocks);

// Seconds of a timer clock count, and timer clocks of seconds (rounded).
inline double clocks_to_seconds(std::uint64_t clocks) {
  return static_cast<double>(clocks) / k_timer_clock_hz;
}
inline std::uint64_t seconds_to_clocks(double seconds) {
  return static_cast<std::uint64_t>(std::llround(seconds * static_cast<double>(k_timer_clock_hz)));
}

}  // namespace nuv
