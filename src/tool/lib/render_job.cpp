// The render loop: machine clock, optional resampler, fade, sink.
#include "tool/lib/render_job.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "audio/resampler.h"
#include "hw/machine_clock.h"
#include "tool/lib/engine_run.h"

namespace {
constexpr std::size_t k_block_frames = 4096;
}

render_plan plan_render(const std::vector<std::uint8_t>& module_bytes, const render_options& options) {
  return plan_render(find_song_length(module_bytes), options);
}

render_plan plan_render(const song_length& length, const render_options& options) {
  render_plan plan;
  plan.length = length;
  plan.span = plan_span(length, options.play);
  // Frame n covers timer clocks 24n to 24n + 23: enough frames to reach the end.
  plan.native_frames = (plan.span.end_clock + k_timer_clocks_per_frame - 1) / k_timer_clocks_per_frame;
  if (options.rate) {
    plan.rate = *options.rate;
    // Output frames for the same stretch of time, rounded to the nearest.
    // At most a day of frames times a rate of at most 384 kHz times 288
    // fits in 64 bits.
    const std::uint64_t scaled = plan.native_frames * plan.rate * opl3::k_clocks_per_frame;
    plan.frames = static_cast<std::uint64_t>((scaled + opl3::k_master_clock_hz / 2) / opl3::k_master_clock_hz);
  } else {
    plan.rate = k_native_file_rate;
    plan.frames = plan.native_frames;
  }
  if (plan.span.song_still_playing && options.fade_seconds > 0) {
    const auto fade = static_cast<std::uint64_t>(std::llround(options.fade_seconds * plan.rate));
    plan.fade_frames = std::min(fade, plan.frames);
  }
  return plan;
}

void render_module(const std::vector<std::uint8_t>& module_bytes, const render_plan& plan,
                   std::uint32_t muted_channels, audio_sink& sink, std::atomic<std::uint64_t>* progress,
                   const std::atomic<bool>* cancel) {
  // The machine lives on the heap: the sound card holds two chip models.
  auto machine = std::make_unique<machine_clock>();
  machine->set_muted_channels(muted_channels);
  auto engine = std::make_unique<engine_run>(*machine, *machine);
  if (!engine->load(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  machine->select_card_type(engine->loaded_song().card_type);
  engine->start();
  machine->start_ticks();

  frame_source* source = machine.get();
  std::unique_ptr<frame_source> resampled;
  if (plan.rate != k_native_file_rate) {
    std::string error;
    resampled = make_stream_at_rate(*machine, static_cast<double>(plan.rate), &error);
    if (!resampled) throw std::runtime_error("cannot resample to " + std::to_string(plan.rate) + " Hz: " + error);
    source = resampled.get();
  }

  std::vector<std::int16_t> block(k_block_frames * 2);
  const std::uint64_t fade_start = plan.frames - plan.fade_frames;
  std::uint64_t done = 0;
  while (done < plan.frames) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw render_cancelled();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(k_block_frames, plan.frames - done));
    source->read_frames(block.data(), n);
    if (done + n > fade_start) {
      // Gain falls as the square of the time left: smooth to the ear, and
      // exactly silent at the end.
      const double length = static_cast<double>(plan.fade_frames);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t frame = done + i;
        if (frame < fade_start) continue;
        const double left = static_cast<double>(plan.frames - frame - 1) / length;
        const double gain = left * left;
        for (std::size_t c = 0; c < 2; ++c) {
          block[2 * i + c] = static_cast<std::int16_t>(std::lround(block[2 * i + c] * gain));
        }
      }
    }
    sink.write(block.data(), n);
    done += n;
    if (progress != nullptr) progress->fetch_add(n, std::memory_order_relaxed);
  }
}
