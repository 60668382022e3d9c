// The sample modules' reference bus scripts (every register write that
// reaches each chip over 400 ticks, at the native frame where it acts when
// every port operation takes one timer clock, made by an independent model)
// against our machine: the writes that the bus hands the sound card, and
// the native render, which must be the chips fed with those scripts.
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

namespace nuv {

namespace {

constexpr std::uint64_t k_script_ticks = 400;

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

// A script as the lines that matter: "w RRR VV" and "s N", comments left out.
std::vector<std::string> script_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// The driver run as a render runs it, on a bus whose sink turns each chip
// write into script lines per chip, frame by frame.
class script_maker final : public register_sink {
 public:
  explicit script_maker(const pc_bus& bus) : bus_(bus) {}

  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    // The second bank is a chip of its own only on the two-chip card.
    const bool second_chip =
        bus_.hardware() == opl_hardware::dual_opl2 && (reg & k_second_bank) != 0;
    const std::size_t chip = second_chip ? 1 : 0;
    const std::uint16_t on_chip = second_chip ? static_cast<std::uint16_t>(reg & 0xFF) : reg;
    advance(chip, frame_of_clock(clock));
    char line[16];
    std::snprintf(line, sizeof line, "w %03x %02x", on_chip, value);
    lines_[chip].emplace_back(line);
  }

  void finish(std::uint64_t end_frame) {
    for (std::size_t chip = 0; chip < 2; ++chip) advance(chip, end_frame);
  }
  const std::vector<std::string>& lines(std::size_t chip) const { return lines_[chip]; }

 private:
  void advance(std::size_t chip, std::uint64_t frame) {
    if (frame <= frame_[chip]) return;
    lines_[chip].push_back("s " + std::to_string(frame - frame_[chip]));
    frame_[chip] = frame;
  }

  const pc_bus& bus_;
  std::vector<std::string> lines_[2];
  std::uint64_t frame_[2] = {0, 0};
};

struct engine_on_bus {
  std::unique_ptr<music_driver> music = std::make_unique<music_driver>();
  std::unique_ptr<song> tune = std::make_unique<song>(*music);
};

// The player's steps up to the start of playback on `ports` and `vector`;
// the card type of the module, or -1 when it does not load.
template <typename machine_type>
int start_module(const std::vector<std::uint8_t>& module, engine_on_bus& engine,
                 machine_type& machine) {
  engine.music->attach_song(*engine.tune);
  engine.music->connect(machine, machine);
  engine.music->wedge_player();
  engine.music->reset_card();
  memory_file file(module);
  if (engine.tune->load_nuv(file) != 1) return -1;
  machine.select_card_type(engine.tune->card_type);
  engine.music->set_up_card();
  engine.music->start_playing();
  machine.start_ticks();
  return engine.tune->card_type;
}

// Frames of the chips fed with the scripts, mixed by card type.
std::vector<std::int16_t> chips_fed(const std::vector<std::string> scripts[2], int card_type) {
  opl3 chips[2];
  std::vector<std::int16_t> out[2];
  for (std::size_t c = 0; c < 2; ++c) {
    for (const std::string& line : scripts[c]) {
      unsigned reg = 0, value = 0;
      unsigned long long frames = 0;
      if (std::sscanf(line.c_str(), "w %x %x", &reg, &value) == 2) {
        chips[c].write(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
      } else if (std::sscanf(line.c_str(), "s %llu", &frames) == 1) {
        const std::size_t at = out[c].size();
        out[c].resize(at + 2 * frames);
        chips[c].generate(out[c].data() + at, frames);
      }
    }
  }
  std::vector<std::int16_t> mixed(out[0].size());
  for (std::size_t f = 0; 2 * f < out[0].size(); ++f) {
    mixed[2 * f] = out[0][2 * f];
    if (card_type == 3) {
      mixed[2 * f + 1] = out[0][2 * f + 1];
    } else if (card_type == 2) {
      mixed[2 * f + 1] = 2 * f < out[1].size() ? out[1][2 * f] : std::int16_t{0};
    } else {
      mixed[2 * f + 1] = out[0][2 * f];
    }
  }
  return mixed;
}

std::filesystem::path modules_dir() {
  return std::filesystem::path(NUV_SHARED_DIR) / "modules";
}

std::vector<std::string> sample_modules() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(modules_dir(), error)) {
    const std::string stem = entry.path().stem().string();
    if (entry.path().extension() == ".nuv" &&
        std::filesystem::exists(modules_dir() / (stem + ".bus400.A.txt.gz"))) {
      names.push_back(stem);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct reference {
  std::vector<std::uint8_t> module;
  std::vector<std::string> scripts[2];  // chip A, chip B (card type 2 only)
};

reference load_reference(const std::string& name) {
  reference r;
  r.module = read_bytes((modules_dir() / (name + ".nuv")).string());
  r.scripts[0] = script_lines(gunzip((modules_dir() / (name + ".bus400.A.txt.gz")).string()));
  const auto b = modules_dir() / (name + ".bus400.B.txt.gz");
  if (std::filesystem::exists(b)) r.scripts[1] = script_lines(gunzip(b.string()));
  return r;
}

void expect_same_script(const std::vector<std::string>& got, const std::vector<std::string>& want,
                        const std::string& what) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(got[i], want[i]) << what << ", line " << i + 1 << " of the script's steps";
  }
  ASSERT_EQ(got.size(), want.size()) << what;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class bus_script : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(bus_script, the_chips_receive_the_reference_scripts) {
  const reference ref = load_reference(GetParam());
  ASSERT_FALSE(ref.module.empty());
  ASSERT_FALSE(ref.scripts[0].empty());

  engine_on_bus engine;
  pc_bus bus;
  script_maker maker(bus);
  bus.set_sink(&maker);
  const int card_type = start_module(ref.module, engine, bus);
  ASSERT_GE(card_type, 0);
  for (std::uint64_t k = 0; k < k_script_ticks; ++k) bus.run_tick();
  // The scripts end one timer period after the last tick.
  maker.finish(frame_of_clock(bus.next_tick_clock()));

  expect_same_script(maker.lines(0), ref.scripts[0], "chip A");
  if (card_type == 2) {
    expect_same_script(maker.lines(1), ref.scripts[1], "chip B");
  }
}

TEST_P(bus_script, native_render_is_the_chips_fed_with_the_scripts) {
  const reference ref = load_reference(GetParam());
  ASSERT_FALSE(ref.module.empty());
  engine_on_bus engine;
  auto machine = std::make_unique<machine_clock>();
  const int card_type = start_module(ref.module, engine, *machine);
  ASSERT_GE(card_type, 0);
  if (card_type == 2) {
    ASSERT_FALSE(ref.scripts[1].empty());
  }

  const std::vector<std::int16_t> want = chips_fed(ref.scripts, card_type);
  ASSERT_FALSE(want.empty());
  std::vector<std::int16_t> got(want.size());
  machine->read_frames(got.data(), got.size() / 2);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "frame " << i / 2 << (i % 2 ? " right" : " left")
                               << " (card type " << card_type << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(sample_modules, bus_script, ::testing::ValuesIn(sample_modules()),
                         test_name);

// The sample modules are there: an empty list would pass vacuously.
TEST(bus_script_modules, all_card_types_present) {
  int per_type[4] = {0, 0, 0, 0};
  for (const auto& name : sample_modules()) {
    if (name.rfind("card", 0) == 0 && name.size() > 4 && name[4] >= '0' && name[4] <= '3')
      ++per_type[name[4] - '0'];
  }
  for (int type = 0; type < 4; ++type) EXPECT_GT(per_type[type], 0) << "card type " << type;
}

}  // namespace nuv
