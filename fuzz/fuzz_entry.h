// What each fuzz target does with one input. The libFuzzer mains and the
// regression test that replays checked-in inputs call the same functions, so
// a finding replays exactly as it was found. Each function either returns or
// stops the program with a message on stderr: a crash, a sanitizer report or
// a broken invariant is a finding.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

// Ticks played per card type by fuzz_play_one: a couple of minutes of song
// at the fastest line rate, enough to reach every block of a small module.
inline constexpr std::uint32_t k_fuzz_play_ticks = 1024;

// The module loader, through the in-memory and the stdio file readers, into a
// song that already holds a module; then a walk of every line of the result.
void fuzz_loader_one(const std::uint8_t* data, std::size_t size);
// Load, then the player's whole driver path for k_fuzz_play_ticks ticks with
// each card type forced, into a port device that checks every access.
void fuzz_play_one(const std::uint8_t* data, std::size_t size);
// The chip register script parser, then the parsed script run on the chip
// with its frame counts cut short.
void fuzz_opl_script_one(const std::uint8_t* data, std::size_t size);
// The VGM reader (plain and gzip) and the DRO reader.
void fuzz_vgm_reader_one(const std::uint8_t* data, std::size_t size);
void fuzz_dro_reader_one(const std::uint8_t* data, std::size_t size);

}  // namespace nuv
