// A song's length as info and length show it in JSON.
#pragma once
#include <nlohmann/json.hpp>

#include "engine/song_length.h"
#include "tool/lib/length_text.h"

namespace nuv {

// Adds ending, ticks, seconds and timer_clocks; for a loop its start, its
// length and where it starts in the song; and "exact_repeat" where the
// player's whole state repeats elsewhere than at the musical loop (null:
// not within the search bound).
inline void put_length_json(nlohmann::json& j, const song_length& length) {
  j["ending"] = ending_name(length.ending);
  j["ticks"] = length.ticks;
  j["seconds"] = rounded_seconds(length.end_clock);
  j["timer_clocks"] = length.end_clock;
  if (length.ending != song_ending::loops) return;
  j["loop_start_tick"] = length.loop_tick;
  j["loop_start_seconds"] = rounded_seconds(length.loop_clock);
  j["loop_start_timer_clocks"] = length.loop_clock;
  j["loop_ticks"] = length.loop_ticks();
  j["loop_seconds"] = rounded_seconds(length.loop_clocks());
  j["loop_position"] = length.loop_position;
  j["loop_line"] = length.loop_line;
  if (!length.exact_differs()) return;
  if (!length.exact) {
    j["exact_repeat"] = nullptr;
    return;
  }
  const exact_repeat& e = *length.exact;
  j["exact_repeat"] = {{"start_tick", e.tick},
                       {"start_seconds", rounded_seconds(e.clock)},
                       {"start_timer_clocks", e.clock},
                       {"period_ticks", e.period_ticks},
                       {"period_seconds", rounded_seconds(e.period_clocks)},
                       {"period_timer_clocks", e.period_clocks},
                       {"musical_loops", e.musical_loops}};
}

}  // namespace nuv
