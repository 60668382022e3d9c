// Frames per second of the chip model on the two busy benchmark streams:
// all 18 channels of OPL3 mode and all 9 of OPL2 mode keyed with varied
// instruments and retriggered about every 700 frames.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "opl/opl3.h"
#include "opl/opl_script.h"

namespace nuv {

namespace {

// Ends the process on failure instead of returning, so run_stream uses the script unchecked. A
// script of zero frames also counts as a failure.
opl_script load(const char* name) {
  std::ifstream in(std::string(NUV_SHARED_DIR) + "/opl-vectors/bench/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  opl_script script;
  opl_script_error error;
  if (!parse_opl_script(text.str(), script, error) || script.total_frames == 0) {
    std::fprintf(stderr, "opl_bench: cannot load %s\n", name);
    std::exit(1);
  }
  return script;
}

void run_stream(benchmark::State& state, const char* name) {
  const opl_script script = load(name);
  std::int64_t checksum = 0;
  for (auto _ : state) {
    // A new chip for each iteration, so every run starts from the same state; building it is part
    // of the measured time.
    opl3 chip;
    run_opl_script(script, chip, [&checksum](const std::int16_t* frames, std::size_t count) {
      // Samples are interleaved left and right, so these are the block's first left and last right
      // sample. Summing them gives the run a result that DoNotOptimize can hold on to.
      checksum += frames[0] + frames[2 * count - 1];
      return true;
    });
    benchmark::DoNotOptimize(checksum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(script.total_frames));
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(script.total_frames),
      benchmark::Counter::kIsRate);
  // 14318180 / 288 is the chip's own rate, about 49716 frames per second. A stream of 497159
  // frames rendered in 0.05 s therefore shows about 200.
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) *
                             static_cast<double>(script.total_frames) / (14318180.0 / 288.0),
                         benchmark::Counter::kIsRate);
}

void busy_opl3_18ch(benchmark::State& state) {
  run_stream(state, "busy-opl3-18ch-10s.txt");
}
void busy_opl2_9ch(benchmark::State& state) {
  run_stream(state, "busy-opl2-9ch-10s.txt");
}

BENCHMARK(busy_opl3_18ch)->Unit(benchmark::kMillisecond);
BENCHMARK(busy_opl2_9ch)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace nuv

BENCHMARK_MAIN();
