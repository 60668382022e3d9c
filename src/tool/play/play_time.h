// Times as nuvtool play reads them (--start) and shows them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace nuv {

// "90", "90.5", "1:30", "1:30.25" or "1:02:03": seconds, minutes and
// seconds, or hours, minutes and seconds, the last part with a fraction if
// wanted; the minutes and seconds after a colon below 60. Nothing for
// anything else (signs, blanks, empty parts, more than a day).
std::optional<double> parse_play_time(std::string_view text);

// "0:07.3", "12:34.5", "1:02:03.4": minutes (and hours) and seconds, with
// tenths when asked; never negative, rounded down to what is shown so that
// a clock that advances never shows a second before it has passed.
std::string format_play_time(double seconds, bool tenths = true);

}  // namespace nuv
