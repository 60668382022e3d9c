// The length search: the engine without audio, watching line starts.
#include "engine/song_length.h"

#include <memory>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/player_state.h"

namespace nuv {

namespace {

// Everything that decides where playback goes from a line start on and how
// fast: position and line, the jump the line has left pending, speed and
// tempo, each at most 16 bits (position and line less).
std::uint64_t line_state(const song& s, const music_driver& d) {
  return (static_cast<std::uint64_t>(s.current_position & 0xFFu) << 56) |
         (static_cast<std::uint64_t>(s.current_line & 0xFFu) << 48) |
         (static_cast<std::uint64_t>(d.jump_position) << 32) |
         (static_cast<std::uint64_t>(s.speed) << 16) | static_cast<std::uint64_t>(s.tempo);
}

struct first_visit {
  std::uint64_t tick;
  std::uint64_t clock;
};

// The digests of the states of ticks first, first + 1, ... and an index
// from digest to the earliest tick that had it: 8 bytes a tick for the
// digests and about as much for the open-addressed index, so an hour of
// ticks at the fastest tempo (5.7 million) stays under 100 MB.
class tick_digests {
 public:
  explicit tick_digests(std::uint64_t first) : first_(first) {}

  // The earliest tick whose digest is `digest`, recorded before now; or 0,
  // after recording this one as the next tick's.
  std::uint64_t find_or_add(std::uint64_t digest) {
    if (2 * (digests_.size() + 1) > slots_.size()) grow();
    std::size_t at = static_cast<std::size_t>(digest) & (slots_.size() - 1);
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
      if (digests_[slots_[at] - 1] == digest) return first_ + slots_[at] - 1;
    }
    digests_.push_back(digest);
    slots_[at] = static_cast<std::uint32_t>(digests_.size());
    return 0;
  }

 private:
  void grow() {
    std::vector<std::uint32_t> bigger(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
    for (std::size_t i = 0; i < digests_.size(); ++i) {
      std::size_t at = static_cast<std::size_t>(digests_[i]) & (bigger.size() - 1);
      while (bigger[at] != 0) at = (at + 1) & (bigger.size() - 1);
      bigger[at] = static_cast<std::uint32_t>(i + 1);
    }
    slots_.swap(bigger);
  }

  std::uint64_t first_;
  std::vector<std::uint64_t> digests_;  // of tick first_ + i
  std::vector<std::uint32_t> slots_;    // 1 + index into digests_, 0 empty
};

// Hashes the state before every tick from the musical loop's first on (the
// state cannot repeat earlier: its line would be a musical repeat); a digest
// seen before is checked by running a second engine to that tick and
// comparing the two states whole. The first true repeat is the earliest L
// with the shortest period.
std::optional<exact_repeat> find_exact_repeat(engine& run, const engine::snapshot& start,
                                              const song_length& musical, std::uint64_t bound) {
  run.restore(start);
  tick_digests seen(musical.loop_tick);
  const auto state_now = [&run] {
    return state_before_tick(run.loaded_song(), run.driver(), run.machine().bus());
  };
  for (std::uint64_t tick = 1; run.next_tick_clock() <= bound; ++tick) {
    if (tick >= musical.loop_tick) {
      const player_state now = state_now();
      const std::uint64_t before = seen.find_or_add(hash_of(now));
      if (before != 0) {
        // A digest seen before: the earlier state, taken again, compared
        // whole (a digest shared by two states that differ is passed over).
        const engine::snapshot here = run.save();
        run.restore(start);
        for (std::uint64_t k = 1; k < before; ++k) run.run_tick();
        const player_state earlier = state_now();
        exact_repeat r;
        r.tick = before;
        r.clock = run.next_tick_clock();
        r.start_clock = run.next_handler_start();
        run.restore(here);
        if (earlier == now) {
          r.period_ticks = tick - r.tick;
          r.period_clocks = run.next_tick_clock() - r.clock;
          r.musical_loops = r.period_ticks / musical.loop_ticks();
          return r;
        }
      }
    }
    run.run_tick();
  }
  return std::nullopt;
}

}  // namespace

song_length measure_song_length(engine& run, std::uint64_t bound) {
  const engine::snapshot start = run.save();
  const song& s = run.loaded_song();
  const music_driver& d = run.driver();
  song_length result;
  if (d.playing == 0) return result;

  std::unordered_map<std::uint64_t, first_visit> seen;
  for (std::uint64_t tick = 1;; ++tick) {
    if (run.next_tick_clock() > bound) {
      result.ending = song_ending::unbounded;
      result.ticks = tick - 1;
      result.end_clock = bound;
      break;
    }
    const std::uint64_t this_tick = run.next_tick_clock();
    run.run_tick();
    if (d.playing == 0) {
      // Stopped by an effect in this tick: the song lasts until the next
      // tick would have come.
      result.ending = song_ending::stops;
      result.ticks = tick;
      result.end_clock = run.next_tick_clock();
      break;
    }
    // The tick after which the line's tick count is 2 was the line's first.
    if (d.accumulated_ticks != 2) continue;
    const std::uint64_t state = line_state(s, d);
    const auto [it, inserted] = seen.try_emplace(state, first_visit{tick, this_tick});
    if (inserted) continue;
    result.ending = song_ending::loops;
    result.ticks = tick - 1;
    result.end_clock = this_tick;
    result.loop_tick = it->second.tick;
    result.loop_clock = it->second.clock;
    result.loop_position = s.current_position;
    result.loop_line = s.current_line;
    result.exact = find_exact_repeat(run, start, result, bound);
    break;
  }
  run.restore(start);
  return result;
}

song_length find_song_length(const std::vector<std::uint8_t>& module_bytes, std::uint64_t bound) {
  auto run = std::make_unique<engine>();
  if (!run->open(module_bytes)) return {};
  return measure_song_length(*run, bound);
}

}  // namespace nuv
