// Exported VGM and DRO files read back and held against the engine's port
// stream as `nuvtool trace` prints it, with the tick times worked out
// independently from the trace's own timer writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "test_support.h"
#include "trace_replay.h"
#include "tool/lib/dro_file.h"
#include "tool/lib/loaded_module.h"
#include "tool/lib/song_length.h"
#include "tool/lib/text_encoding.h"
#include "tool/lib/vgm_file.h"

namespace {

using namespace test_support;

constexpr double k_timer_hz = 1193182.0;

std::vector<std::string> sample_modules() {
  std::vector<std::string> out;
  const std::filesystem::path dir = std::filesystem::path(NUV_SHARED_DIR) / "modules";
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".nuv") out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct engine_reference {
  loaded_module module;
  song_length length;
  std::vector<register_write> writes;  // every register write of the first pass
  std::vector<std::uint64_t> tick_clock;
};

engine_reference reference_for(const std::string& path) {
  engine_reference ref;
  std::string error;
  EXPECT_TRUE(load_module(path, ref.module, &error)) << error;
  ref.length = find_song_length(ref.module.bytes);
  const std::uint64_t ticks = ref.length.ticks;
  const run_result trace = run_nuvtool({"trace", path, "--ticks", std::to_string(ticks + 1)});
  EXPECT_EQ(trace.exit_status, 0) << trace.err;
  const replayed_trace replay = replay_trace(trace.out, ticks + 1);
  ref.tick_clock = replay.tick_clock;
  ref.writes = trace_register_writes(replay, ref.module.the_song->card_type);
  return ref;
}

class export_of_sample_module : public ::testing::TestWithParam<std::string> {};

TEST_P(export_of_sample_module, vgm_holds_the_engine_writes_at_their_times) {
  const engine_reference ref = reference_for(GetParam());
  const int card_type = ref.module.the_song->card_type;
  scratch_dir dir;
  const std::string out = dir.file("song.vgm");
  const run_result r = run_nuvtool({"export", GetParam(), "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const vgm_contents vgm = read_vgm(read_bytes(out));

  EXPECT_EQ(vgm.version, 0x151u);
  if (card_type == 3) {
    EXPECT_EQ(vgm.ymf262_clock, 14318180u);
    EXPECT_EQ(vgm.ym3812_clock, 0u);
  } else if (card_type == 2) {
    EXPECT_EQ(vgm.ym3812_clock, 3579545u | 0x40000000u | 0x80000000u);
  } else {
    EXPECT_EQ(vgm.ym3812_clock, 3579545u);
  }
  ASSERT_EQ(vgm.events.size(), ref.writes.size());
  for (std::size_t i = 0; i < ref.writes.size(); ++i) {
    const register_write& w = ref.writes[i];
    ASSERT_EQ(vgm.events[i].reg, w.reg) << "write " << i;
    ASSERT_EQ(vgm.events[i].value, w.value) << "write " << i;
    const double exact = static_cast<double>(w.clock) * 44100.0 / k_timer_hz;
    ASSERT_LE(std::abs(static_cast<double>(vgm.events[i].sample) - exact), 0.5) << "write " << i;
  }
  const double end = static_cast<double>(ref.length.end_clock) * 44100.0 / k_timer_hz;
  EXPECT_LE(std::abs(static_cast<double>(vgm.total_samples) - end), 0.5);
  EXPECT_EQ(vgm.end_sample, vgm.total_samples);
  ASSERT_EQ(ref.length.ending, song_ending::loops) << "every sample module loops";
  ASSERT_TRUE(vgm.has_loop);
  const std::uint64_t loop_clock = ref.tick_clock[ref.length.loop_tick];
  EXPECT_LE(std::abs(static_cast<double>(vgm.loop_sample) - static_cast<double>(loop_clock) * 44100.0 / k_timer_hz), 0.5);
  const auto first_in_loop = static_cast<std::size_t>(
      std::find_if(ref.writes.begin(), ref.writes.end(), [&](const register_write& w) { return w.clock >= loop_clock; }) -
      ref.writes.begin());
  EXPECT_EQ(vgm.loop_event_index, first_in_loop);
  EXPECT_EQ(vgm.loop_samples, vgm.total_samples - vgm.loop_sample);
  ASSERT_EQ(vgm.gd3.size(), 11u);
  EXPECT_EQ(vgm.gd3[0], cp437_to_utf8(ref.module.the_song->name));
}

TEST_P(export_of_sample_module, dro_gives_the_chips_the_same_registers_at_every_moment) {
  const engine_reference ref = reference_for(GetParam());
  const int card_type = ref.module.the_song->card_type;
  scratch_dir dir;
  const std::string out = dir.file("song.dro");
  const run_result r = run_nuvtool({"export", GetParam(), "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const dro_contents dro = read_dro(read_bytes(out));
  EXPECT_EQ(dro.hardware_type, card_type == 3 ? 2 : (card_type == 2 ? 1 : 0));
  EXPECT_LE(dro.codemap.size(), 128u);
  EXPECT_EQ(dro.length_ms, static_cast<std::uint32_t>(static_cast<double>(ref.length.end_clock) * 1000.0 / k_timer_hz + 0.5));

  // Each engine write in its millisecond, except that a key-on sharing its
  // millisecond with the key-off of the same channel (and what follows it)
  // goes one millisecond later.
  std::vector<std::uint64_t> at_ms(ref.writes.size());
  std::uint64_t last = 0;
  std::map<unsigned, std::uint64_t> key_off;
  for (std::size_t i = 0; i < ref.writes.size(); ++i) {
    const register_write& w = ref.writes[i];
    std::uint64_t ms = std::max(last, (w.clock * 1000 + 596591) / 1193182);
    const unsigned low = w.reg & 0xFF;
    if (low >= 0xB0 && low <= 0xB8) {
      const unsigned channel = (w.reg >> 8) * 9 + low - 0xB0;
      if ((w.value & 0x20) == 0) {
        key_off[channel] = ms;
      } else if (key_off.count(channel) != 0 && key_off[channel] == ms) {
        ++ms;
      }
    }
    at_ms[i] = last = ms;
  }
  // Kept writes are the engine's, in order, each at that millisecond.
  std::size_t next = 0;
  for (const dro_event& e : dro.events) {
    while (next < ref.writes.size() && (ref.writes[next].reg != e.reg || ref.writes[next].value != e.value)) ++next;
    ASSERT_LT(next, ref.writes.size()) << "a DRO write the engine never made";
    ASSERT_EQ(e.ms, at_ms[next]) << "write " << next;
    ++next;
  }
  // What was left out changes nothing: at the end of every millisecond the
  // registers the chips would hold are the same from both streams.
  std::vector<std::uint8_t> engine_regs(0x200, 0);
  std::vector<std::uint8_t> dro_regs(0x200, 0);
  const opl_hardware hardware = hardware_for_card_type(card_type);
  std::size_t e = 0;
  std::size_t d = 0;
  while (e < ref.writes.size()) {
    const std::uint64_t ms = at_ms[e];
    for (; e < ref.writes.size() && at_ms[e] == ms; ++e) engine_regs[ref.writes[e].reg] = ref.writes[e].value;
    for (; d < dro.events.size() && dro.events[d].ms <= ms; ++d) dro_regs[dro.events[d].reg] = dro.events[d].value;
    for (std::uint16_t reg = 0; reg < 0x200; ++reg) {
      if (!opl_register_exists(hardware, reg)) continue;
      ASSERT_EQ(engine_regs[reg], dro_regs[reg]) << "register " << reg << " at " << ms << " ms";
    }
  }
  EXPECT_EQ(d, dro.events.size());
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(export_of_sample_module);
INSTANTIATE_TEST_SUITE_P(shared_modules, export_of_sample_module, ::testing::ValuesIn(sample_modules()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = std::filesystem::path(param.param).stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// trace --clocks: the same lines, each after the clock of its operation as
// the replay's own bus model places it; tick lines carry C_K.
TEST(trace_command, clocks_prefix_every_line_with_its_bus_time) {
  for (const std::string& path : sample_modules()) {
    if (path.find("card0-9-tracks") == std::string::npos && path.find("card3-busy") == std::string::npos) continue;
    const run_result plain = run_nuvtool({"trace", path, "--ticks", "41"});
    const run_result timed = run_nuvtool({"trace", path, "--ticks", "41", "--clocks"});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    ASSERT_EQ(timed.exit_status, 0) << timed.err;
    const replayed_trace replay = replay_trace(plain.out, 41);
    std::istringstream plain_lines(plain.out);
    std::istringstream timed_lines(timed.out);
    std::string want, got;
    std::size_t card_write = 0;
    std::uint64_t tick = 0;
    std::uint64_t last_clock = 0;
    while (std::getline(plain_lines, want)) {
      ASSERT_TRUE(std::getline(timed_lines, got)) << path;
      const std::size_t space = got.find(' ');
      ASSERT_NE(space, std::string::npos) << got;
      ASSERT_EQ(got.substr(space + 1), want) << path;
      const std::uint64_t clock = std::stoull(got.substr(0, space));
      if (want.rfind("tick ", 0) == 0) {
        tick = std::stoull(want.substr(5));
        if (tick == 41) break;
        ASSERT_EQ(clock, replay.tick_clock[tick]) << want;
        continue;
      }
      ASSERT_GE(clock, last_clock) << path << ": " << got;
      last_clock = clock;
      if (want.rfind("out ", 0) == 0 && want.rfind("out 004", 0) != 0) {
        ASSERT_LT(card_write, replay.writes.size());
        ASSERT_EQ(clock, replay.writes[card_write].clock) << path << ": " << got;
        ++card_write;
      }
    }
    EXPECT_EQ(card_write, replay.writes.size()) << path;
    EXPECT_EQ(tick, 41u) << path;
  }
}

}  // namespace

#include "module_builder.h"

namespace {

using namespace test_support;

TEST(export_command, loops_stops_and_compressed_vgm) {
  scratch_dir dir;
  // Loops from the start: 24 ticks of 17045 clocks after tick 1 at 17045.
  module_recipe looping;
  looping.name = "loop";
  looping.comment = {"", "second line"};
  looping.blocks = {blank_block(1, 4)};
  looping.blocks[0].tracks[0][0] = ev(49, 1);
  module_recipe stopping = looping;
  stopping.blocks[0].tracks[0][3] = ev(37, 0, {{15, 255}});  // a last note, and stop
  write_bytes(dir.file("loop.nuv"), build_module(looping));
  write_bytes(dir.file("stop.nuv"), build_module(stopping));
  auto samples = [](std::uint64_t clock) { return (clock * 44100 + 1193182 / 2) / 1193182; };

  ASSERT_EQ(run_nuvtool({"export", dir.file("loop.nuv"), "-o", dir.file("loop.vgz"), "--loops", "3"}).exit_status, 0);
  const auto packed = read_bytes(dir.file("loop.vgz"));
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed[0], 0x1F) << "gzip";
  const vgm_contents three = read_vgm(packed);
  EXPECT_TRUE(three.has_loop);
  EXPECT_EQ(three.total_samples, samples(17045 + 3 * 24 * 17045));
  EXPECT_EQ(three.loop_sample, samples(17045 + 2 * 24 * 17045)) << "the loop point at the last pass";
  EXPECT_EQ(three.gd3[0], "loop");
  EXPECT_EQ(three.gd3[10], "second line") << "the non-empty comment lines";

  ASSERT_EQ(run_nuvtool({"export", dir.file("stop.nuv"), "-o", dir.file("stop.vgm")}).exit_status, 0);
  const vgm_contents stop = read_vgm(read_bytes(dir.file("stop.vgm")));
  EXPECT_FALSE(stop.has_loop);
  EXPECT_EQ(stop.total_samples, samples(20 * 17045)) << "stopped in tick 19, which lasts until tick 20";
  EXPECT_EQ(stop.events.back().sample, samples(19 * 17045)) << "the last note, then nothing";

  ASSERT_EQ(run_nuvtool({"export", dir.file("stop.nuv"), "-o", dir.file("stop.dro")}).exit_status, 0);
  const dro_contents dro = read_dro(read_bytes(dir.file("stop.dro")));
  EXPECT_EQ(dro.length_ms, (20u * 17045 * 1000 + 1193182 / 2) / 1193182);
  EXPECT_EQ(dro.end_ms, dro.length_ms);

  // Standard output, when it is not a terminal.
  const run_result piped = run_nuvtool({"export", dir.file("loop.nuv"), "-o", "-", "--format", "vgm"});
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  const vgm_contents from_pipe = read_vgm(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()));
  EXPECT_EQ(from_pipe.total_samples, samples(17045 + 24 * 17045));
}

}  // namespace
