// Exporting a module's register stream: the engine run without sound on the
// same tick clock as live play, every register write the chips receive
// with its timer clock, written as VGM or DRO.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/play_length.h"
#include "tool/lib/register_capture.h"
#include "tool/lib/song_length.h"

struct register_stream {
  opl_hardware hardware = opl_hardware::opl2;
  int card_type = 0;
  std::string name;                    // the song's name, UTF-8
  std::vector<std::string> comment;    // its non-empty comment lines, UTF-8
  std::vector<captured_write> writes;  // in order, clocks from the start of playback
  std::uint64_t end_clock = 0;
  std::optional<std::uint64_t> loop_clock;
};

// Runs every tick that begins before span.end_clock. The module must load.
register_stream capture_register_stream(const std::vector<std::uint8_t>& module_bytes, const play_span& span);

// Timer clocks to the formats' units, rounded to the nearest. Every moment is
// converted from the start, so rounding never adds up.
std::uint64_t clock_to_vgm_samples(std::uint64_t clock);
std::uint64_t clock_to_milliseconds(std::uint64_t clock);

std::vector<std::uint8_t> make_vgm(const register_stream& stream);
// Throws std::length_error when the codemap would overflow.
std::vector<std::uint8_t> make_dro(const register_stream& stream);
