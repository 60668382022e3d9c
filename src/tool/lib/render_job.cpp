// The render loop: machine clock, optional resampler, fade, sink.
#include "tool/lib/render_job.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/engine.h"

namespace nuv {

namespace {
// Frames per pass of the render loop. A frame is two samples, so the block buffer holds 8192. It
// also sets how finely progress advances and how soon a cancel is noticed.
constexpr std::size_t k_block_frames = 4096;
}

render_plan plan_render(const std::vector<std::uint8_t>& module_bytes,
                        const render_options& options) {
  return plan_render(find_song_length(module_bytes), options);
}

render_plan plan_render(const song_length& length, const render_options& options) {
  play_request request = options.play;
  if (request.loops == 0) request.loops = 1;  // a render always ends
  return plan_playback(length, request, options.fade_seconds,
                       options.rate.value_or(k_native_file_rate));
}

void render_module(const std::vector<std::uint8_t>& module_bytes, const render_plan& plan,
                   std::uint32_t muted_channels, audio_sink& sink,
                   std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancel) {
  // The engine lives on the heap: the sound card holds two chip models.
  auto song = std::make_unique<engine>();
  if (!song->open(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  song->set_muted_channels(muted_channels);
  song->keep_snapshots(false);  // a render never seeks
  playback play(*song, plan);
  // The sink is told no rate here, so audio at any rate other than the plan's would go out
  // unnoticed at the wrong speed and pitch.
  if (play.rate() != plan.rate)
    throw std::runtime_error("cannot resample to " + std::to_string(plan.rate) + " Hz");
  std::vector<std::int16_t> block(k_block_frames * 2);
  for (;;) {
    // Tested once before each block, so at most one more block is written after the flag is set.
    // Relaxed order is enough because the flag announces no other data.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw render_cancelled();
    const std::size_t n = play.render(block.data(), k_block_frames);
    if (n == 0) break;
    sink.write(block.data(), n);
    // Counted only after the write has returned: a block whose write throws is not reported as
    // done.
    if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
  }
}

}  // namespace nuv
