// nuvtool's render and export paths: one minute of the busiest sample
// module (18 tracks, OPL3) rendered at the chips' rate and at 48 kHz, the
// length search and the register capture, with "times real time" counters;
// and a minute of the busy two-chip module, whose writes the bus spreads
// over the most frames.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/audio_file.h"
#include "tool/lib/export_job.h"
#include "tool/lib/module_file.h"
#include "tool/lib/render_job.h"

namespace nuv {

namespace {

class discarding_sink final : public audio_sink {
 public:
  void write(const std::int16_t* samples, std::size_t frames) override {
    benchmark::DoNotOptimize(samples);
    frames_ += frames;
  }
  void finish() override {}
  std::uint64_t frames_ = 0;
};

std::vector<std::uint8_t> busy_module(const char* name = "card3-busy-18-tracks.nuv") {
  const std::string path = (std::filesystem::path(NUV_SHARED_DIR) / "modules" / name).string();
  std::vector<std::uint8_t> bytes;
  std::string reason;
  read_module_file(path, bytes, &reason);
  return bytes;
}

void render_minute(benchmark::State& state, std::optional<std::uint32_t> rate,
                   const char* module = "card3-busy-18-tracks.nuv") {
  const auto bytes = busy_module(module);
  if (bytes.empty()) {
    state.SkipWithError("sample module missing");
    return;
  }
  render_options options;
  options.rate = rate;
  options.play.seconds = 60.0;
  options.fade_seconds = 0;
  const render_plan plan = plan_render(bytes, options);
  for (auto _ : state) {
    discarding_sink sink;
    render_module(bytes, plan, 0, sink, nullptr, nullptr);
    benchmark::DoNotOptimize(sink.frames_);
  }
  // Seconds of audio per second of one core.
  state.counters["x_real_time"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void bm_render_native_minute(benchmark::State& state) {
  render_minute(state, std::nullopt);
}
void bm_render_48k_minute(benchmark::State& state) {
  render_minute(state, 48000u);
}
void bm_render_native_minute_dual_opl2(benchmark::State& state) {
  render_minute(state, std::nullopt, "card2-busy-15-tracks.nuv");
}

void bm_length_search(benchmark::State& state) {
  const auto bytes = busy_module();
  for (auto _ : state) benchmark::DoNotOptimize(find_song_length(bytes));
}

void bm_export_capture_minute(benchmark::State& state) {
  const auto bytes = busy_module();
  play_span span;
  span.end_clock = 60ull * k_timer_clock_hz;
  for (auto _ : state) {
    benchmark::DoNotOptimize(make_vgm(bytes, span));
  }
}

BENCHMARK(bm_render_native_minute)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_render_48k_minute)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_render_native_minute_dual_opl2)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_length_search)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_export_capture_minute)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace nuv

BENCHMARK_MAIN();
