// The length search: the engine without audio, watching line starts.
#include "tool/lib/song_length.h"

#include <unordered_map>

#include "tool/lib/engine_run.h"
#include "hw/pc_bus.h"

namespace {

// Everything that decides where playback goes from a line start on and how
// fast: position and line, the jump the line has left pending, speed and
// tempo, each at most 16 bits (position and line less).
std::uint64_t line_state(const song& s, const music_driver& d) {
  return (static_cast<std::uint64_t>(s.current_position & 0xFFu) << 56) |
         (static_cast<std::uint64_t>(s.current_line & 0xFFu) << 48) |
         (static_cast<std::uint64_t>(d.jump_position) << 32) | (static_cast<std::uint64_t>(s.speed) << 16) |
         static_cast<std::uint64_t>(s.tempo);
}

struct first_visit {
  std::uint64_t tick;
  std::uint64_t clock;
};

}  // namespace

song_length find_song_length(const std::vector<std::uint8_t>& module_bytes, std::uint64_t bound) {
  pc_bus machine;
  engine_run engine(machine, machine);
  song_length result;
  if (!engine.load(module_bytes)) return result;
  const song& s = engine.loaded_song();
  music_driver& d = engine.driver();
  machine.select_card_type(s.card_type);
  engine.start();
  machine.start_ticks();

  std::unordered_map<std::uint64_t, first_visit> seen;
  for (std::uint64_t tick = 1;; ++tick) {
    if (machine.next_tick_clock() > bound) {
      result.ending = song_ending::unbounded;
      result.ticks = tick - 1;
      result.end_clock = bound;
      return result;
    }
    machine.run_tick();
    if (d.playing == 0) {
      // Stopped by an effect in this tick: the song lasts until the next
      // tick would have come.
      result.ending = song_ending::stops;
      result.ticks = tick;
      result.end_clock = machine.next_tick_clock();
      return result;
    }
    // The tick after which the line's tick count is 2 was the line's first.
    if (d.accumulated_ticks != 2) continue;
    const std::uint64_t state = line_state(s, d);
    const auto [it, inserted] = seen.try_emplace(state, first_visit{tick, machine.tick_clock()});
    if (inserted) continue;
    result.ending = song_ending::loops;
    result.ticks = tick - 1;
    result.end_clock = machine.tick_clock();
    result.loop_tick = it->second.tick;
    result.loop_clock = it->second.clock;
    result.loop_position = s.current_position;
    result.loop_line = s.current_line;
    return result;
  }
}
