// Parsing and showing play times.
#include "tool/play/play_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/play_length.h"

namespace nuv {

namespace {

// Digits with at most one '.', not empty, no '.' at either end.
std::optional<double> parse_number(std::string_view part, bool fraction_allowed) {
  // The cap of 12 characters keeps the value below 1e12, which a double holds exactly, so the
  // digit loop cannot overflow. Refusing an empty part here also makes front() and back() below
  // valid.
  if (part.empty() || part.size() > 12) return std::nullopt;
  bool dot = false;
  for (const char c : part) {
    if (c == '.') {
      if (dot || !fraction_allowed) return std::nullopt;
      dot = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  if (part.front() == '.' || part.back() == '.') return std::nullopt;
  double value = 0;
  // Zero while whole digits are read, then the weight of the next decimal: "90.25" goes 9, 90,
  // then adds 2 * 0.1 and 5 * 0.01.
  double scale = 0;
  for (const char c : part) {
    if (c == '.') {
      scale = 0.1;
      continue;
    }
    const double digit = c - '0';
    if (scale == 0) {
      value = value * 10 + digit;
    } else {
      value += digit * scale;
      scale /= 10;
    }
  }
  return value;
}

}  // namespace

std::optional<double> parse_play_time(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t colon = text.find(':', at);
    // A leading, trailing or doubled colon gives an empty part, which parse_number refuses.
    parts.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
    if (colon == std::string_view::npos) break;
    at = colon + 1;
  }
  if (parts.size() > 3) return std::nullopt;
  double total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const auto value = parse_number(parts[i], last);
    if (!value) return std::nullopt;
    // What follows a colon counts minutes or seconds of the part before.
    if (i > 0 && *value >= 60) return std::nullopt;
    // "1:02:03" goes 1, 62, 3723. The first part has no limit of 60, so "90:00" is 5400.
    total = total * 60 + *value;
  }
  if (total > k_largest_seconds) return std::nullopt;
  return total;
}

std::string format_play_time(double seconds, bool tenths) {
  // Written as a negation so that NaN becomes 0 too; with the cap below, the cast to an integer
  // stays in range.
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 1e7) seconds = 1e7;
  // All fields come from this one count, so they cannot disagree: 59.96 gives 599 and shows
  // 0:59.9. The small addition keeps a product just under a whole tenth from dropping to the tenth
  // before.
  const auto tenth_count = static_cast<std::uint64_t>(std::floor(seconds * 10 + 1e-6));
  const std::uint64_t whole = tenth_count / 10;
  const unsigned tenth = static_cast<unsigned>(tenth_count % 10);
  const std::uint64_t hours = whole / 3600;
  const unsigned minutes = static_cast<unsigned>(whole / 60 % 60);
  const unsigned secs = static_cast<unsigned>(whole % 60);
  char text[48];
  if (hours > 0) {
    if (tenths) {
      std::snprintf(text, sizeof text, "%llu:%02u:%02u.%u", static_cast<unsigned long long>(hours),
                    minutes, secs, tenth);
    } else {
      std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(hours),
                    minutes, secs);
    }
  } else if (tenths) {
    std::snprintf(text, sizeof text, "%u:%02u.%u", minutes, secs, tenth);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", minutes, secs);
  }
  return text;
}

}  // namespace nuv
