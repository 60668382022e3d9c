// Exporting a module's register stream: the engine run without sound on the
// same tick clock as live play, every register write the chips receive
// passed with its timer clock straight into a VGM or DRO writer.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/play_length.h"
#include "formats/byte_store.h"

namespace nuv {

// Timer clocks to the formats' units, rounded to the nearest. Every moment is
// converted from the start, so rounding never adds up.
std::uint64_t clock_to_vgm_samples(std::uint64_t clock);
std::uint64_t clock_to_milliseconds(std::uint64_t clock);

// The file of an opened song's span (see play_span; the engine is put back
// as it was), with the loop point (VGM) at its start, streamed into `out` (empty at the start)
// as the writes come, so that memory stays the same whatever the length. The
// module must load. write_dro throws std::length_error when the codemap
// would overflow; both throw what the store throws.
void write_vgm(engine& song, const play_span& span, byte_store& out);
void write_dro(engine& song, const play_span& span, byte_store& out);

// The same into memory.
std::vector<std::uint8_t> make_vgm(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span);
std::vector<std::uint8_t> make_dro(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span);

}  // namespace nuv
