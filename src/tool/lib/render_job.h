// Rendering a module to audio: the engine on the emulated machine (the same
// tick clock and sound card that rivuvud plays through), resampled when
// asked, faded at the end of a song that would go on, into an audio sink.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/playback.h"
#include "engine/play_length.h"
#include "engine/song_length.h"
#include "formats/audio_file.h"

namespace nuv {

struct render_options {
  std::optional<std::uint32_t> rate;  // frames per second; none: the chips' own, unresampled
  play_request play;
  double fade_seconds = k_default_fade_seconds;
  std::uint32_t muted_channels = 0;  // bit c: FM channel c is muted
};

using render_plan = playback_plan;

// Finds the song's length and what the render covers. The module must load.
render_plan plan_render(const std::vector<std::uint8_t>& module_bytes,
                        const render_options& options);
// The same from a length already found.
render_plan plan_render(const song_length& length, const render_options& options);

class render_cancelled : public std::runtime_error {
 public:
  render_cancelled() : std::runtime_error("interrupted") {}
};

// Renders into the sink (without finishing it). `progress` (may be null)
// counts output frames done; `cancel` (may be null) stops the render with
// render_cancelled. Throws what the sink throws.
void render_module(const std::vector<std::uint8_t>& module_bytes, const render_plan& plan,
                   std::uint32_t muted_channels, audio_sink& sink,
                   std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel);

}  // namespace nuv
