// Checks of option values that say in plain words what an option takes, so
// that a bad value gives one line ("--ticks takes a whole number from 0 to
// 4294967295") instead of the parser's own text. Each check returns "" for a
// value it accepts; main puts the option's name before its words.
#pragma once
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace nuv {

// The words that follow an option's name in its error line start with this,
// which tells main that they are ours.
inline constexpr const char* k_option_takes = "takes ";

// Digits only (no sign, no spaces), from `lowest` to `highest`.
inline CLI::Validator whole_number(std::uint64_t lowest, std::uint64_t highest) {
  const std::string words = std::string(k_option_takes) + "a whole number from " +
                            std::to_string(lowest) + " to " + std::to_string(highest);
  return CLI::Validator(
      [lowest, highest, words](std::string& text) -> std::string {
        if (text.empty() || text.size() > 20 ||
            text.find_first_not_of("0123456789") != std::string::npos)
          return words;
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != 0 || value < lowest || value > highest) return words;
        return "";
      },
      "");
}

// A number of seconds (a decimal fraction allowed) from `lowest` to
// `highest`; with `above_lowest`, `lowest` itself is refused.
inline CLI::Validator seconds_between(double lowest, double highest, bool above_lowest) {
  const auto shown = [](double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  const std::string words = std::string(k_option_takes) + "a number of seconds " +
                            (above_lowest ? "above " : "from ") + shown(lowest) +
                            (above_lowest ? ", at most " : " to ") + shown(highest);
  return CLI::Validator(
      [lowest, highest, above_lowest, words](std::string& text) -> std::string {
        if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
          return words;
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size() || !std::isfinite(value)) return words;
        if (value < lowest || value > highest || (above_lowest && value == lowest)) return words;
        return "";
      },
      "");
}

}  // namespace nuv
