// Exported VGM and DRO files read back and held against the engine's port
// stream as `nuvtool trace` prints it, with the tick times worked out
// independently from the trace's own timer writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/song_length.h"
#include "formats/dro_file.h"
#include "formats/vgm_file.h"
#include "module_builder.h"
#include "song/text_encoding.h"
#include "test_support.h"
#include "tool/lib/loaded_module.h"
#include "trace_replay.h"

namespace nuv {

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
  // The export of a looping song ends where tick end_tick's handler starts,
  // after the song up to the exact repeat and its period once; then its
  // loop runs from tick loop_tick.
  std::uint64_t end_tick = 0;
  std::uint64_t loop_tick = 0;
  std::vector<register_write> writes;  // of the export's ticks, then one more period
  std::vector<std::uint64_t> write_tick;
  std::vector<std::uint64_t> tick_clock;
};

engine_reference reference_for(const std::string& path) {
  engine_reference ref;
  std::string error;
  EXPECT_TRUE(load_module(path, ref.module, &error)) << error;
  ref.length = find_song_length(ref.module.bytes);
  EXPECT_TRUE(ref.length.exact.has_value()) << path;
  if (!ref.length.exact) return ref;
  ref.loop_tick = ref.length.exact->tick;
  ref.end_tick = ref.loop_tick + ref.length.exact->period_ticks;
  const std::uint64_t last = ref.end_tick + ref.length.exact->period_ticks;
  const run_result trace = run_nuvtool({"trace", path, "--ticks", std::to_string(last)});
  EXPECT_EQ(trace.exit_status, 0) << trace.err;
  const replayed_trace replay = replay_trace(trace.out, last);
  ref.tick_clock = replay.tick_clock;
  ref.writes = trace_register_writes(replay, ref.module.the_song->card_type);
  for (const trace_write& w : replay.writes) {
    if (w.port == 0x389 || w.port == 0x221 || w.port == 0x223) ref.write_tick.push_back(w.tick);
  }
  EXPECT_EQ(ref.write_tick.size(), ref.writes.size());
  return ref;
}

// The register writes of the export's own ticks.
std::size_t writes_before_tick(const engine_reference& ref, std::uint64_t tick) {
  return static_cast<std::size_t>(std::find_if(ref.write_tick.begin(), ref.write_tick.end(),
                                               [&](std::uint64_t t) { return t >= tick; }) -
                                  ref.write_tick.begin());
}

class export_of_sample_module : public ::testing::TestWithParam<std::string> {};

TEST_P(export_of_sample_module, vgm_holds_the_engine_writes_at_their_times) {
  const engine_reference ref = reference_for(GetParam());
  ASSERT_GT(ref.end_tick, 0u);
  const int card_type = ref.module.the_song->card_type;
  scratch_dir dir;
  const std::string out = dir.file("song.vgm");
  const run_result r = run_nuvtool({"export", GetParam(), "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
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
  const std::size_t count = writes_before_tick(ref, ref.end_tick);
  ASSERT_EQ(vgm.events.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const register_write& w = ref.writes[i];
    ASSERT_EQ(vgm.events[i].reg, w.reg) << "write " << i;
    ASSERT_EQ(vgm.events[i].value, w.value) << "write " << i;
    const double exact = static_cast<double>(w.clock) * 44100.0 / k_timer_hz;
    ASSERT_LE(std::abs(static_cast<double>(vgm.events[i].sample) - exact), 0.5) << "write " << i;
  }
  // No handler of the sample modules runs late: the loop and the end fall on
  // timer ticks, the loop lasting its period rounded.
  const double end = static_cast<double>(ref.tick_clock[ref.end_tick]) * 44100.0 / k_timer_hz;
  EXPECT_LE(std::abs(static_cast<double>(vgm.total_samples) - end), 1.0);
  EXPECT_EQ(vgm.end_sample, vgm.total_samples);
  ASSERT_EQ(ref.length.ending, song_ending::loops) << "every sample module loops";
  ASSERT_TRUE(vgm.has_loop);
  const std::uint64_t loop_clock = ref.tick_clock[ref.loop_tick];
  EXPECT_LE(std::abs(static_cast<double>(vgm.loop_sample) -
                     static_cast<double>(loop_clock) * 44100.0 / k_timer_hz),
            0.5);
  EXPECT_EQ(vgm.loop_event_index, writes_before_tick(ref, ref.loop_tick));
  EXPECT_EQ(vgm.loop_samples, vgm.total_samples - vgm.loop_sample);
  ASSERT_EQ(vgm.gd3.size(), 11u);
  EXPECT_EQ(vgm.gd3[0], cp437_to_utf8(ref.module.the_song->name));
}

// A VGM player that reaches the end jumps back to the loop offset on chips
// that hold the registers of the file's end. Played once past its loop (a
// song that stops: to its end), the export holds exactly what the engine
// writes when it simply plays on, each write within a sample of its time.
void expect_vgm_continues_as_the_engine(const std::string& module_path) {
  loaded_module module;
  std::string error;
  ASSERT_TRUE(load_module(module_path, module, &error)) << error;
  const song_length length = find_song_length(module.bytes);
  ASSERT_NE(length.ending, song_ending::unbounded);
  scratch_dir dir;
  const std::string out = dir.file("song.vgm");
  const run_result r = run_nuvtool({"export", module_path, "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no approximate loop";
  const vgm_contents vgm = read_vgm(read_bytes(out));
  std::vector<vgm_event> played = vgm.events;
  std::uint64_t ticks = length.ticks;  // a stop: the stopping tick is the last
  if (length.ending == song_ending::loops) {
    ASSERT_TRUE(length.exact.has_value());
    ASSERT_TRUE(vgm.has_loop);
    const double period = static_cast<double>(length.exact->period_clocks) * 44100.0 / k_timer_hz;
    EXPECT_LE(std::abs(static_cast<double>(vgm.loop_samples) - period), 0.5)
        << "the loop lasts the period";
    for (std::size_t i = vgm.loop_event_index; i < vgm.events.size(); ++i) {
      vgm_event again = vgm.events[i];
      again.sample += vgm.loop_samples;
      played.push_back(again);
    }
    ticks = length.exact->tick + 2 * length.exact->period_ticks - 1;
  } else {
    EXPECT_FALSE(vgm.has_loop);
  }
  const run_result trace =
      run_nuvtool({"trace", module_path, "--ticks", std::to_string(ticks + 1)});
  ASSERT_EQ(trace.exit_status, 0) << trace.err;
  const std::vector<register_write> engine =
      trace_register_writes(replay_trace(trace.out, ticks + 1), module.the_song->card_type);
  ASSERT_EQ(played.size(), engine.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i].reg, engine[i].reg) << "write " << i << " of " << played.size();
    ASSERT_EQ(played[i].value, engine[i].value) << "write " << i << " of " << played.size();
    const double exact = static_cast<double>(engine[i].clock) * 44100.0 / k_timer_hz;
    ASSERT_LE(std::abs(static_cast<double>(played[i].sample) - exact), 1.0) << "write " << i;
  }
}

TEST_P(export_of_sample_module, vgm_played_past_its_loop_is_the_engine_playing_on) {
  expect_vgm_continues_as_the_engine(GetParam());
}

TEST_P(export_of_sample_module, dro_gives_the_chips_the_same_registers_at_every_moment) {
  const engine_reference ref = reference_for(GetParam());
  ASSERT_GT(ref.end_tick, 0u);
  const std::size_t count = writes_before_tick(ref, ref.end_tick);
  const int card_type = ref.module.the_song->card_type;
  scratch_dir dir;
  const std::string out = dir.file("song.dro");
  const run_result r = run_nuvtool({"export", GetParam(), "-o", out});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const dro_contents dro = read_dro(read_bytes(out));
  EXPECT_EQ(dro.hardware_type, card_type == 3 ? 2 : (card_type == 2 ? 1 : 0));
  EXPECT_LE(dro.codemap.size(), 128u);
  // The same time as the VGM.
  EXPECT_EQ(dro.length_ms, (ref.tick_clock[ref.end_tick] * 1000 + 596591) / 1193182);

  // Each engine write in its millisecond, except that a key-on sharing its
  // millisecond with the key-off of the same channel goes one millisecond
  // later, after that millisecond's other writes.
  std::vector<std::uint64_t> at_ms(count);
  std::map<unsigned, std::uint64_t> key_off;
  for (std::size_t i = 0; i < count; ++i) {
    const register_write& w = ref.writes[i];
    std::uint64_t ms = (w.clock * 1000 + 596591) / 1193182;
    const unsigned low = w.reg & 0xFF;
    if (low >= 0xB0 && low <= 0xB8) {
      const unsigned channel = (w.reg >> 8) * 9 + low - 0xB0;
      if ((w.value & 0x20) == 0) {
        key_off[channel] = ms;
      } else if (key_off.count(channel) != 0 && key_off[channel] == ms) {
        ++ms;
      }
    }
    at_ms[i] = ms;
  }
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return at_ms[a] < at_ms[b]; });
  // Kept writes are the engine's, in that order, each at that millisecond.
  std::size_t next = 0;
  for (const dro_event& e : dro.events) {
    while (next < count &&
           (ref.writes[order[next]].reg != e.reg || ref.writes[order[next]].value != e.value))
      ++next;
    ASSERT_LT(next, count) << "a DRO write the engine never made";
    ASSERT_EQ(e.ms, at_ms[order[next]]) << "write " << order[next];
    ++next;
  }
  // What was left out changes nothing: at the end of every millisecond the
  // registers the chips would hold are the same from both streams.
  std::vector<std::uint8_t> engine_regs(0x200, 0);
  std::vector<std::uint8_t> dro_regs(0x200, 0);
  const opl_hardware hardware = hardware_for_card_type(card_type);
  std::size_t e = 0;
  std::size_t d = 0;
  while (e < count) {
    const std::uint64_t ms = at_ms[order[e]];
    for (; e < count && at_ms[order[e]] == ms; ++e)
      engine_regs[ref.writes[order[e]].reg] = ref.writes[order[e]].value;
    for (; d < dro.events.size() && dro.events[d].ms <= ms; ++d)
      dro_regs[dro.events[d].reg] = dro.events[d].value;
    for (std::uint16_t reg = 0; reg < 0x200; ++reg) {
      if (!opl_register_exists(hardware, reg)) continue;
      ASSERT_EQ(engine_regs[reg], dro_regs[reg]) << "register " << reg << " at " << ms << " ms";
    }
  }
  EXPECT_EQ(d, dro.events.size());
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(export_of_sample_module);
INSTANTIATE_TEST_SUITE_P(shared_modules, export_of_sample_module,
                         ::testing::ValuesIn(sample_modules()),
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
    if (path.find("card0-9-tracks") == std::string::npos &&
        path.find("card3-busy") == std::string::npos)
      continue;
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

using namespace test_support;

// Where the player's whole state repeats, for songs whose musical loop it is
// not, and what length and export make of it.
struct exact_loop_case {
  const char* name;
  module_recipe recipe;
  std::uint64_t musical_tick;  // 0: the song stops
  std::uint64_t musical_ticks;
  std::uint64_t exact_tick;  // 0: after more than a pass (checked apart)
  std::uint64_t exact_loops;
};

std::vector<exact_loop_case> exact_loop_cases() {
  std::vector<exact_loop_case> cases;
  {
    // Vibrato step 4, depth 4 on every tick of a one-line loop: six steps a
    // pass leave the direction the other way round, so only every second
    // pass is the same. Tick 1 finds the chip reset; tick 2 repeats.
    module_recipe r;
    r.blocks = {blank_block(1, 1)};
    r.blocks[0].tracks[0][0] = ev(49, 1, {{4, 0x41}});
    cases.push_back({"vibrato_direction_flips_each_pass", r, 1, 6, 2, 2});
  }
  {
    // A tone portamento from C-4 toward C#-4 (320 steps of linear pitch),
    // 20 a tick on one line of the loop: it grows for three passes, then
    // the pitch stays at the target.
    module_recipe r;
    r.order = {0, 1};
    r.blocks = {blank_block(1, 1), blank_block(1, 4)};
    r.blocks[0].tracks[0][0] = ev(49, 1);
    r.blocks[1].tracks[0][0] = ev(50, 0, {{3, 20}});
    r.blocks[1].tracks[0][3] = ev(0, 0, {{11, 1}});
    cases.push_back({"slide_grows_until_it_settles", r, 7, 24, 0, 1});
  }
  {
    // A loop to the start: tick 1 finds the chip just reset and sends the
    // whole instrument, which it never has to again.
    module_recipe r;
    r.blocks = {blank_block(1, 4)};
    r.blocks[0].tracks[0][0] = ev(49, 1);
    cases.push_back({"loop_to_the_start_from_a_reset_chip", r, 1, 24, 2, 1});
  }
  {
    // Nothing sounds, and the loop jumps back past the first tick (which
    // programs the timer once more): the whole state repeats with the
    // musical loop.
    module_recipe r;
    r.order = {0, 1};
    r.blocks = {blank_block(1, 1), blank_block(1, 4)};
    r.blocks[1].tracks[0][3] = ev(0, 0, {{11, 1}});
    cases.push_back({"silence_repeats_with_the_musical_loop", r, 7, 24, 7, 1});
  }
  {
    module_recipe r;
    r.blocks = {blank_block(1, 4)};
    r.blocks[0].tracks[0][0] = ev(49, 1);
    r.blocks[0].tracks[0][3] = ev(37, 0, {{15, 255}});
    cases.push_back({"a_song_that_stops", r, 0, 0, 0, 0});
  }
  return cases;
}

class exact_loop : public ::testing::TestWithParam<exact_loop_case> {};

TEST_P(exact_loop, is_found_and_the_vgm_loops_seamlessly) {
  const exact_loop_case& c = GetParam();
  scratch_dir dir;
  const std::string path = dir.file("song.nuv");
  write_bytes(path, build_module(c.recipe));
  const song_length length = find_song_length(build_module(c.recipe));
  if (c.musical_tick == 0) {
    EXPECT_EQ(length.ending, song_ending::stops);
    EXPECT_FALSE(length.exact.has_value());
  } else {
    ASSERT_EQ(length.ending, song_ending::loops);
    EXPECT_EQ(length.loop_tick, c.musical_tick);
    EXPECT_EQ(length.loop_ticks(), c.musical_ticks);
    ASSERT_TRUE(length.exact.has_value());
    if (c.exact_tick != 0) {
      EXPECT_EQ(length.exact->tick, c.exact_tick);
    } else {
      EXPECT_GT(length.exact->tick, c.musical_tick + 2 * c.musical_ticks)
          << "only once the slide has settled";
    }
    EXPECT_EQ(length.exact->period_ticks, c.exact_loops * c.musical_ticks);
    EXPECT_EQ(length.exact->musical_loops, c.exact_loops);
    EXPECT_EQ(length.exact_differs(), length.exact->tick != c.musical_tick || c.exact_loops != 1);
  }
  expect_vgm_continues_as_the_engine(path);
}

INSTANTIATE_TEST_SUITE_P(songs, exact_loop, ::testing::ValuesIn(exact_loop_cases()),
                         [](const ::testing::TestParamInfo<exact_loop_case>& param) {
                           return param.param.name;
                         });

// length and info show the exact repeat beside the musical loop where it
// differs, and say so where there is none to find.
TEST(length_command, shows_the_exact_repeat_where_it_differs) {
  scratch_dir dir;
  const auto cases = exact_loop_cases();
  write_bytes(dir.file("flips.nuv"), build_module(cases[0].recipe));
  write_bytes(dir.file("silent.nuv"), build_module(cases[3].recipe));
  const run_result text = run_nuvtool({"length", dir.file("flips.nuv"), dir.file("silent.nuv")});
  ASSERT_EQ(text.exit_status, 0) << text.err;
  EXPECT_EQ(
      text.out,
      dir.file("flips.nuv") +
          ": 0:00.100 (6 ticks), then loops from 0:00.014 (tick 1, position 0 line 0; loop "
          "0:00.086, 6 ticks); repeats exactly from 0:00.029 (tick 2) every 0:00.171 (12 ticks, 2 "
          "loops)\n" +
          dir.file("silent.nuv") +
          ": 0:00.443 (30 ticks), then loops from 0:00.100 (tick 7, position 1 line 0; loop "
          "0:00.343, 24 ticks)\n");
  const run_result json =
      run_nuvtool({"info", dir.file("flips.nuv"), dir.file("silent.nuv"), "--json"});
  ASSERT_EQ(json.exit_status, 0) << json.err;
  const auto all = nlohmann::json::parse(json.out);
  const auto& exact = all.at(0).at("length").at("exact_repeat");
  EXPECT_EQ(exact.at("start_tick"), 2);
  EXPECT_EQ(exact.at("start_timer_clocks"), 2 * 17045);
  EXPECT_EQ(exact.at("period_ticks"), 12);
  EXPECT_EQ(exact.at("period_timer_clocks"), 12 * 17045);
  EXPECT_EQ(exact.at("musical_loops"), 2);
  EXPECT_FALSE(all.at(1).at("length").contains("exact_repeat"));
}

// A slide up on every tick of the loop raises the pitch offset each pass for
// far longer than an hour: the musical loop is there, the exact repeat is
// not, and the export says that its loop is only approximate.
TEST(exact_loop_search, says_when_nothing_repeats_within_the_bound) {
  scratch_dir dir;
  module_recipe r;
  r.blocks = {blank_block(1, 1)};
  r.blocks[0].tracks[0][0] = ev(0, 0, {{1, 0xFF}});
  write_bytes(dir.file("rising.nuv"), build_module(r));
  const run_result length = run_nuvtool({"length", dir.file("rising.nuv")});
  ASSERT_EQ(length.exit_status, 0) << length.err;
  EXPECT_NE(length.out.find("; no exact repeat within 1:00:00.000\n"), std::string::npos)
      << length.out;
  const run_result json = run_nuvtool({"length", dir.file("rising.nuv"), "--json"});
  EXPECT_TRUE(nlohmann::json::parse(json.out).at("exact_repeat").is_null()) << json.out;
  const run_result vgm =
      run_nuvtool({"export", dir.file("rising.nuv"), "-o", dir.file("rising.vgm")});
  ASSERT_EQ(vgm.exit_status, 0) << vgm.err;
  EXPECT_EQ(
      vgm.err,
      "nuvtool export: " + dir.file("rising.nuv") +
          ": the loop is approximate: the player's whole state does not repeat within an hour, so "
          "a player looping the file goes on slightly otherwise than the song\n");
  const vgm_contents contents = read_vgm(read_bytes(dir.file("rising.vgm")));
  EXPECT_TRUE(contents.has_loop) << "the musical loop";
  EXPECT_EQ(contents.loop_sample, (17045ull * 44100 + 596591) / 1193182);
}

TEST(export_command, loops_stops_and_compressed_vgm) {
  scratch_dir dir;
  // Loops from the start: 24 ticks of 17045 clocks after tick 1 at 17045.
  // Tick 1 finds the chip just reset, and so sends the whole instrument;
  // from tick 2 on the state repeats exactly, so the export holds ticks 1 to
  // 25 and loops from tick 2.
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

  ASSERT_EQ(
      run_nuvtool({"export", dir.file("loop.nuv"), "-o", dir.file("loop.vgz"), "--loops", "3"})
          .exit_status,
      0);
  const auto packed = read_bytes(dir.file("loop.vgz"));
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(packed[0], 0x1F) << "gzip";
  const vgm_contents three = read_vgm(packed);
  EXPECT_TRUE(three.has_loop);
  EXPECT_EQ(three.loop_sample, samples(2 * 17045 + 2 * 24 * 17045))
      << "the loop point at the last pass";
  EXPECT_EQ(three.total_samples, three.loop_sample + samples(24 * 17045));
  EXPECT_EQ(three.gd3[0], "loop");
  EXPECT_EQ(three.gd3[10], "second line") << "the non-empty comment lines";

  ASSERT_EQ(run_nuvtool({"export", dir.file("stop.nuv"), "-o", dir.file("stop.vgm")}).exit_status,
            0);
  const vgm_contents stop = read_vgm(read_bytes(dir.file("stop.vgm")));
  EXPECT_FALSE(stop.has_loop);
  EXPECT_EQ(stop.total_samples, samples(20 * 17045))
      << "stopped in tick 19, which lasts until tick 20";
  EXPECT_EQ(stop.events.back().sample, samples(19 * 17045)) << "the last note, then nothing";

  ASSERT_EQ(run_nuvtool({"export", dir.file("stop.nuv"), "-o", dir.file("stop.dro")}).exit_status,
            0);
  const dro_contents dro = read_dro(read_bytes(dir.file("stop.dro")));
  EXPECT_EQ(dro.length_ms, (20u * 17045 * 1000 + 1193182 / 2) / 1193182);
  EXPECT_EQ(dro.end_ms, dro.length_ms);

  // Standard output, when it is not a terminal.
  const run_result piped =
      run_nuvtool({"export", dir.file("loop.nuv"), "-o", "-", "--format", "vgm"});
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  const vgm_contents from_pipe =
      read_vgm(std::vector<std::uint8_t>(piped.out.begin(), piped.out.end()));
  EXPECT_EQ(from_pipe.total_samples, samples(2 * 17045) + samples(24 * 17045));
}

}  // namespace

}  // namespace nuv
