// Exact seeking: a seek anywhere in five minutes of song once its snapshots
// exist, and the making of the snapshots from cold (the song rendered
// silently up to the seek), with "times real time" counters.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace nuv {
namespace {

constexpr std::uint64_t k_five_minutes = 300 * engine::k_snapshot_frames;

std::vector<std::uint8_t> song_bytes(const char* name) {
  std::ifstream in(std::filesystem::path(NUV_SOURCE_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo song (18 tracks of OPL3 at its busiest), which loops for ever.
const std::vector<std::uint8_t>& demo() {
  static const std::vector<std::uint8_t> bytes = song_bytes("examples/demo.nuv");
  return bytes;
}

void bm_seek_with_snapshots(benchmark::State& state) {
  auto song = std::make_unique<engine>();
  if (!song->open(demo())) {
    state.SkipWithError("demo song missing");
    return;
  }
  song->seek_frame(k_five_minutes);  // makes every snapshot of the five minutes
  std::mt19937_64 random(1);
  std::vector<std::int16_t> after(2 * 1024);
  for (auto _ : state) {
    song->seek_frame(random() % k_five_minutes);
    song->render(after.data(), 1024);  // and the first buffer after it
    benchmark::DoNotOptimize(after.data());
  }
  state.counters["snapshots"] = static_cast<double>(song->snapshot_count());
}

void bm_snapshots_from_cold(benchmark::State& state) {
  for (auto _ : state) {
    auto song = std::make_unique<engine>();
    song->open(demo());
    song->seek_frame(k_five_minutes);
    benchmark::DoNotOptimize(song->snapshot_count());
  }
  // Seconds of song made ready per second of one core.
  state.counters["x_real_time"] = benchmark::Counter(
      300.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(bm_seek_with_snapshots)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_snapshots_from_cold)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace nuv

BENCHMARK_MAIN();
