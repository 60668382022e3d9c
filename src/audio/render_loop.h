// The one loop that moves audio from a source to a sink, shared by playing,
// file rendering and the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/frame_source.h"

// Frames moved per pass: small enough to stay in cache, large enough that
// the per-block work is negligible.
inline constexpr std::size_t k_render_block_frames = 1024;

// Pulls `frames` frames from `source` and writes them to `sink` in blocks.
// Returns the number of frames the sink accepted: `frames` unless the sink
// failed, in which case the loop stops at the failing block.
std::uint64_t pump_frames(frame_source& source, frame_sink& sink, std::uint64_t frames);

// A sink that keeps every frame in memory (tests, analysis).
class memory_sink final : public frame_sink {
 public:
  bool write_frames(const std::int16_t* frames_data, std::size_t frames) override {
    samples.insert(samples.end(), frames_data, frames_data + frames * k_channels);
    return true;
  }
  // Interleaved left, right.
  std::vector<std::int16_t> samples;
};

// A sink that drops everything (runs the clock without keeping audio).
class discard_sink final : public frame_sink {
 public:
  bool write_frames(const std::int16_t*, std::size_t) override { return true; }
};
