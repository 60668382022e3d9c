// Span planning.
#include "engine/play_length.h"

#include <cmath>

#include "hw/pit.h"

namespace nuv {

play_span plan_span(const song_length& length, const play_request& request) {
  play_span span;
  // Zero loops count as one, because the unsigned loops - 1 below would otherwise wrap around to a
  // huge number.
  const unsigned loops = request.loops == 0 ? 1 : request.loops;
  switch (length.ending) {
    case song_ending::stops:
      span.end_clock = length.end_clock;
      break;
    case song_ending::loops:
      // With loop_clock 100, loop_clocks() 50 and 2 loops, the span ends at 100 + 2 * 50 = 200 and
      // its last pass begins at 150.
      span.end_clock = length.loop_clock + loops * length.loop_clocks();
      span.loop_clock = length.loop_clock + (loops - 1) * length.loop_clocks();
      span.song_still_playing = true;
      break;
    case song_ending::unbounded:
      span.end_clock = seconds_to_clocks(k_default_max_seconds);
      span.song_still_playing = true;
      break;
  }
  if (request.seconds) {
    const std::uint64_t wanted = seconds_to_clocks(*request.seconds);
    // A loop point is kept only when the span still ends where the pass
    // after it would begin again.
    if (wanted != span.end_clock) span.loop_clock.reset();
    // A song that stops is still playing at the end only if the request cuts it before its stop.
    // The default maximum further down does not apply to a requested duration.
    span.song_still_playing = length.ending != song_ending::stops || wanted < length.end_clock;
    span.end_clock = wanted;
    return span;
  }
  const std::uint64_t cap = seconds_to_clocks(k_default_max_seconds);
  // An unbounded song ends exactly at the cap, so it does not enter here.
  if (span.end_clock > cap) {
    span.end_clock = cap;
    span.loop_clock.reset();
    span.capped = length.ending != song_ending::unbounded;
    span.song_still_playing = true;
  }
  return span;
}

play_span plan_export_span(const song_length& length, const play_request& request) {
  play_span span = plan_span(length, request);
  if (length.ending != song_ending::loops || request.seconds) return span;
  if (!length.exact) {
    span.approximate_loop = span.loop_clock.has_value();
    return span;
  }
  const exact_repeat& e = *length.exact;
  const unsigned loops = request.loops == 0 ? 1 : request.loops;
  span.end_clock = e.clock + loops * e.period_clocks;
  span.loop_clock = e.clock + (loops - 1) * e.period_clocks;
  // With e.tick 10, period_ticks 96 and 2 loops, end_tick is 202 and loop_tick is 106.
  span.end_tick = e.tick + loops * e.period_ticks;
  span.loop_tick = e.tick + (loops - 1) * e.period_ticks;
  // plan_span judged the cap on the musical loop's span; the exact span has a different length, so
  // it is judged afresh.
  span.capped = false;
  const std::uint64_t cap = seconds_to_clocks(k_default_max_seconds);
  if (span.end_clock > cap) {
    span.end_clock = cap;
    span.loop_clock.reset();
    span.end_tick.reset();
    span.loop_tick.reset();
    span.capped = true;
  }
  return span;
}

}  // namespace nuv
