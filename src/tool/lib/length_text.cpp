// Formatting of song lengths.
#include "tool/lib/length_text.h"

#include <cstdio>

namespace nuv {

// Turns timer clocks and song lengths into text for people and into numbers for JSON. Both time
// functions round to the nearest millisecond in the same way, so printed and JSON times agree.
// describe_length builds its sentence from formatted times and adds the exact-repeat part only for
// a looping song.
std::string format_clock_time(std::uint64_t clocks) {
  // Rounding is done once, before splitting into fields, so a carry reaches all of them: 59.9996 s
  // becomes 60000 ms and prints as 1:00.000.
  const auto ms_total = static_cast<std::uint64_t>(clocks_to_seconds(clocks) * 1000.0 + 0.5);
  const auto ms = static_cast<unsigned long long>(ms_total % 1000);
  const auto s = static_cast<unsigned long long>((ms_total / 1000) % 60);
  const auto m = static_cast<unsigned long long>((ms_total / 60000) % 60);
  const auto h = static_cast<unsigned long long>(ms_total / 3600000);
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", h, m, s, ms);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", m, s, ms);
  }
  return text;
}

double rounded_seconds(std::uint64_t clocks) {
  // Adding a half and cutting off the fraction rounds to nearest: 13.8604 s becomes 13860, then
  // 13.86.
  return static_cast<double>(static_cast<std::int64_t>(clocks_to_seconds(clocks) * 1000.0 + 0.5)) /
         1000.0;
}

namespace {

// Nothing when the whole state repeats with the musical loop.
std::string describe_exact_repeat(const song_length& length) {
  if (!length.exact_differs()) return "";
  // A difference without a value means no exact repeat was found; this must be tested before the
  // dereference below.
  if (!length.exact)
    return "; no exact repeat within " + format_clock_time(k_length_search_bound_clocks);
  const exact_repeat& e = *length.exact;
  return "; repeats exactly from " + format_clock_time(e.clock) + " (tick " +
         std::to_string(e.tick) + ") every " + format_clock_time(e.period_clocks) + " (" +
         std::to_string(e.period_ticks) + " ticks, " + std::to_string(e.musical_loops) +
         (e.musical_loops == 1 ? " loop)" : " loops)");
}

}  // namespace

std::string describe_length(const song_length& length) {
  switch (length.ending) {
    case song_ending::stops:
      return format_clock_time(length.end_clock) + " (" + std::to_string(length.ticks) +
             " ticks), then stops";
    case song_ending::loops:
      return format_clock_time(length.end_clock) + " (" + std::to_string(length.ticks) +
             " ticks), then loops from " + format_clock_time(length.loop_clock) + " (tick " +
             std::to_string(length.loop_tick) + ", position " +
             std::to_string(length.loop_position) + " line " + std::to_string(length.loop_line) +
             "; loop " + format_clock_time(length.loop_clocks()) + ", " +
             std::to_string(length.loop_ticks()) + " ticks)" + describe_exact_repeat(length);
    case song_ending::unbounded:
      return "neither stops nor repeats within " + format_clock_time(length.end_clock) + " (" +
             std::to_string(length.ticks) + " ticks searched)";
  }
  // The switch has no default, so only a value outside the three endings gets here.
  return "";
}

const char* ending_name(song_ending ending) {
  switch (ending) {
    case song_ending::loops:
      return "loop";
    case song_ending::stops:
      return "stop";
    case song_ending::unbounded:
      return "unbounded";
  }
  return "unbounded";
}

}  // namespace nuv
