// Register scripts for the chip model: a plain-text list of register writes
// and frame counts, run from power-on to give the chip's raw output.
//
//   # comment
//   w RRR VV    write hex value VV to hex register RRR (000-1FF)
//   s N         produce N (decimal) frames
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "opl/opl3.h"

namespace nuv {

struct opl_script_step {
  enum class kind : std::uint8_t { write, frames };
  kind what = kind::write;
  std::uint16_t reg = 0;     // register 0x000-0x1FF (write)
  std::uint8_t value = 0;    // value written (write)
  std::uint64_t frames = 0;  // frames to produce (frames)
};

struct opl_script {
  std::vector<opl_script_step> steps;
  std::uint64_t total_frames = 0;
};

// Where and why a script could not be read.
struct opl_script_error {
  std::size_t line = 0;  // 1-based
  std::string message;
};

// The most frames a script may ask for, in one `s` line and in all of them
// together (a day of output at the chip's rate, 17 GB of samples), so that
// a typo cannot start an endless render nor fill a disk.
inline constexpr std::uint64_t k_opl_script_max_frames = 4'300'000'000ULL;

// Parses a whole script. On failure returns false and fills error with the
// first bad line (an `s` line that takes the total past the bound is one);
// never throws for bad input.
bool parse_opl_script(std::string_view text, opl_script& script, opl_script_error& error);

// Runs a parsed script on a chip (normally fresh from reset), handing the
// output to sink(const std::int16_t* frames, std::size_t count) in chunks of
// interleaved A/B samples. The sink returns false to stop early; run returns
// false then.
template <typename sink_type>
bool run_opl_script(const opl_script& script, opl3& chip, sink_type&& sink) {
  constexpr std::size_t k_chunk_frames = 4096;
  std::int16_t buffer[k_chunk_frames * 2];
  for (const opl_script_step& step : script.steps) {
    if (step.what == opl_script_step::kind::write) {
      chip.write(step.reg, step.value);
      continue;
    }
    std::uint64_t left = step.frames;
    while (left > 0) {
      const std::size_t n = left < k_chunk_frames ? static_cast<std::size_t>(left) : k_chunk_frames;
      chip.generate(buffer, n);
      if (!sink(static_cast<const std::int16_t*>(buffer), n)) return false;
      left -= n;
    }
  }
  return true;
}

// Runs a script and returns its whole output (interleaved A/B), for tests.
std::vector<std::int16_t> render_opl_script(const opl_script& script);

}  // namespace nuv
