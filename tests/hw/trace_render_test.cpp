// A native render of each sample module is, sample for sample, chip models
// fed with the module's reference port trace: the writes before the first
// tick before frame 0, tick K's writes before frame ceil(C_K / 24) with C_K
// following the divisors the trace writes to the timer, and the chips mixed
// by the module's card type. This holds the sound card, the tick clock and
// the driver together against a port stream made independently of them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "hw/machine_clock.h"
#include "platform/test/memory_file.h"
#include "song/song.h"

namespace {

std::string gunzip(const std::string& path) {
  std::string text;
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return text;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(in, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  gzclose(in);
  return text;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct chip_write {
  std::uint64_t frame;
  std::uint8_t chip;  // 0 or 1
  std::uint16_t reg;  // with the array bit
  std::uint8_t value;
};

// The trace's port writes as chip writes with their frames, decoded the way
// the named card decodes them; the frame of the first write of tick 400 is
// where the comparison ends (what follows is the end of the run).
struct decoded_trace {
  std::vector<chip_write> writes;
  std::uint64_t end_frame = 0;
};

decoded_trace decode(const std::string& trace, int card_type, std::uint64_t last_tick) {
  decoded_trace out;
  pit_channel0 timer;
  std::uint64_t clock = 0;  // timer clock of the current tick
  std::uint64_t frame = 0;  // where the current writes act
  std::uint16_t latch[2] = {0, 0};
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned port = 0, value = 0;
    unsigned long long tick = 0;
    if (std::sscanf(line.c_str(), "tick %llu", &tick) == 1) {
      clock += timer.divisor();
      frame = (clock + 23) / 24;
      if (tick == last_tick) {
        out.end_frame = frame;
        break;
      }
      continue;
    }
    if (std::sscanf(line.c_str(), "out %x %x", &port, &value) != 2) continue;
    const auto v = static_cast<std::uint8_t>(value);
    const bool two_chips = card_type != 0 && card_type != 1 && card_type != 3;
    switch (port) {
      case 0x40:
      case 0x43:
        timer.write(static_cast<std::uint16_t>(port), v);
        break;
      case 0x388:
      case 0x220:
        latch[0] = v;
        break;
      case 0x389:
      case 0x221:
        out.writes.push_back({frame, 0, latch[0], v});
        break;
      case 0x222:
        if (card_type == 3) latch[0] = static_cast<std::uint16_t>(0x100 | v);
        if (two_chips) latch[1] = v;
        break;
      case 0x223:
        if (card_type == 3) out.writes.push_back({frame, 0, latch[0], v});
        if (two_chips) out.writes.push_back({frame, 1, latch[1], v});
        break;
      default:
        break;
    }
  }
  return out;
}

// Stereo frames of the chips fed with the writes, mixed by card type.
std::vector<std::int16_t> reference_render(const decoded_trace& t, int card_type) {
  opl3 chips[2];
  std::vector<std::int16_t> out(t.end_frame * 2);
  std::size_t next = 0;
  std::int16_t a[2], b[2];
  for (std::uint64_t f = 0; f < t.end_frame; ++f) {
    while (next < t.writes.size() && t.writes[next].frame <= f) {
      chips[t.writes[next].chip].write(t.writes[next].reg, t.writes[next].value);
      ++next;
    }
    chips[0].generate(a, 1);
    std::int16_t left = a[0], right = a[0];
    if (card_type == 3) {
      right = a[1];
    } else if (card_type != 0 && card_type != 1) {
      chips[1].generate(b, 1);
      right = b[0];
    }
    out[2 * f] = left;
    out[2 * f + 1] = right;
  }
  return out;
}

// The run of the player's engine on the machine, as a render runs it.
std::vector<std::int16_t> machine_render(const std::vector<std::uint8_t>& module,
                                         std::uint64_t frames, int* card_type) {
  auto m = std::make_unique<machine_clock>();
  auto music = std::make_unique<music_driver>();
  auto tune = std::make_unique<song>(*music);
  music->attach_song(*tune);
  music->connect(*m, *m);
  music->wedge_player();
  music->reset_card();
  memory_file file(module);
  if (tune->load_nuv(file) != 1) return {};
  *card_type = tune->card_type;
  m->select_card_type(tune->card_type);
  music->set_up_card();
  music->start_playing();
  m->start_ticks();
  std::vector<std::int16_t> out(frames * 2);
  m->read_frames(out.data(), frames);
  return out;
}

}  // namespace

std::vector<std::string> sample_modules() {
  std::vector<std::string> names;
  const std::filesystem::path dir = std::filesystem::path(NUV_SHARED_DIR) / "modules";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const auto trace = entry.path().parent_path() / (entry.path().stem().string() + ".trace400.gz");
    if (entry.path().extension() == ".nuv" && std::filesystem::exists(trace)) {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class trace_render : public ::testing::TestWithParam<std::string> {};

TEST_P(trace_render, native_render_is_the_chips_fed_with_the_reference_trace) {
  const std::filesystem::path dir = std::filesystem::path(NUV_SHARED_DIR) / "modules";
  const auto module = read_bytes((dir / (GetParam() + ".nuv")).string());
  const std::string trace = gunzip((dir / (GetParam() + ".trace400.gz")).string());
  ASSERT_FALSE(module.empty());
  ASSERT_FALSE(trace.empty());

  int card_type = -1;
  ASSERT_FALSE(machine_render(module, 1, &card_type).empty());
  const decoded_trace t = decode(trace, card_type, 400);
  ASSERT_GT(t.end_frame, 0u);
  const auto want = reference_render(t, card_type);
  // The machine's ticks run on past tick 400; only the frames before it count.
  const auto got = machine_render(module, t.end_frame, &card_type);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left")
                               << " (card type " << card_type << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(sample_modules, trace_render, ::testing::ValuesIn(sample_modules()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The sample modules are there: an empty list would pass vacuously.
TEST(trace_render_modules, all_card_types_present) {
  int per_type[4] = {0, 0, 0, 0};
  for (const auto& name : sample_modules()) {
    if (name.rfind("card", 0) == 0 && name.size() > 4 && name[4] >= '0' && name[4] <= '3') {
      ++per_type[name[4] - '0'];
    }
  }
  for (int type = 0; type < 4; ++type) EXPECT_GT(per_type[type], 0) << "card type " << type;
}
