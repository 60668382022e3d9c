// Song lengths in words, as info and length print them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/song_length.h"

namespace nuv {

// "m:ss.mmm", or "h:mm:ss.mmm" from an hour on.
std::string format_clock_time(std::uint64_t clocks);
// Seconds rounded to milliseconds, for JSON.
double rounded_seconds(std::uint64_t clocks);
// "0:13.860 (616 ticks), then loops from 0:00.390 (tick 31, ...)".
std::string describe_length(const song_length& length);
// "loop", "stop" or "unbounded".
const char* ending_name(song_ending ending);

}  // namespace nuv
