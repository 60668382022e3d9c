// fuzz_play: the player's whole path for one module, as rivuvud takes it
// (hook the timer, reset the chip, load, set the chip up, play, stop, reset,
// unhook), once for each card type forced onto the loaded song, and once more
// for the file's own card type when that is none of the four. Every port
// access is checked: only the timer's ports and the FM ports of the cards are
// touched, and every FM data byte follows the index byte of its own chip.
// After every tick the cursor must stand on a line that exists, inside its
// tracks' data, with no cursor move left open.
#include <memory>
#include <vector>

#include "driver/music_driver.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/song_checks.h"
#include "platform/test/manual_tick_vector.h"
#include "platform/test/memory_file.h"

namespace {

constexpr std::uint16_t k_timer_counter0_port = 0x40;
constexpr std::uint16_t k_timer_control_port = 0x43;
// How often the driver's register shadows are held against what it sent.
constexpr std::uint32_t k_shadow_check_ticks = 64;

bool is_fm_index_port(std::uint16_t port) {
  return port == music_driver::k_adlib_index_port || port == music_driver::k_sound_blaster_port ||
         port == music_driver::k_sound_blaster_port + 2;
}
bool is_fm_data_port(std::uint16_t port) { return is_fm_index_port(static_cast<std::uint16_t>(port - 1)); }

class checked_ports final : public io_ports {
 public:
  void write_port(std::uint16_t port, std::uint8_t value) override {
    if (is_fm_data_port(port)) {
      FUZZ_CHECK(last_write_ == port - 1);
      sent_[bank_of(port)][latched_] = value;
    } else {
      FUZZ_CHECK(is_fm_index_port(port) || port == k_timer_counter0_port || port == k_timer_control_port);
      latched_ = value;
    }
    last_write_ = port;
  }

  void forget_sent() {
    for (auto& bank : sent_) {
      for (std::int16_t& value : bank) value = -1;
    }
  }

  // The driver's shadows hold what was last sent to each register: the
  // first bank's shadow serves the AdLib's ports and the Sound Blaster's
  // first pair, the second bank's its second pair.
  void check_shadows(const music_driver& music) const {
    for (std::size_t reg = 0; reg < 256; ++reg) {
      if (sent_[0][reg] >= 0) FUZZ_CHECK(music.shadow_left[reg] == sent_[0][reg]);
      if (sent_[1][reg] >= 0) FUZZ_CHECK(music.shadow_right[reg] == sent_[1][reg]);
    }
  }
  std::uint8_t read_port(std::uint16_t port) override {
    // Status reads, for timing only, come from the FM ports.
    FUZZ_CHECK(is_fm_index_port(port) || is_fm_data_port(port));
    return 0;
  }

 private:
  static std::size_t bank_of(std::uint16_t data_port) {
    return data_port == music_driver::k_sound_blaster_port + 3 ? 1 : 0;
  }

  std::uint16_t last_write_ = 0;
  std::uint8_t latched_ = 0;
  std::int16_t sent_[2][256] = {};
};

void play_as(const std::vector<std::uint8_t>& bytes, bool force, std::int16_t card_type) {
  // Both are large: off the stack, which the sanitizers make small.
  auto music = std::make_unique<music_driver>();
  auto played = std::make_unique<song>(*music);
  checked_ports ports;
  ports.forget_sent();
  manual_tick_vector vector;
  music->attach_song(*played);
  music->connect(ports, vector);

  music->wedge_player();
  music->reset_card();
  memory_file file(bytes);
  if (played->load_nuv(file) == 0) {
    music->remove_player();
    return;
  }
  if (force) played->card_type = card_type;
  music->set_up_card();
  music->start_playing();
  for (std::uint32_t tick = 0; tick < k_fuzz_play_ticks; ++tick) {
    vector.fire();
    FUZZ_CHECK(music->forbid_count == 0);
    check_cursor(*played);
    if (tick % k_shadow_check_ticks == 0) ports.check_shadows(*music);
  }
  ports.check_shadows(*music);
  music->stop_playing();
  music->reset_card();
  FUZZ_CHECK(music->remove_player() == 1);
  FUZZ_CHECK(vector.original_calls == k_fuzz_play_ticks);
}

}  // namespace

void fuzz_play_one(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  {
    // A quick look first: most mutated inputs do not load at all.
    no_cursor_events none;
    auto probe = std::make_unique<song>(none);
    memory_file file(bytes);
    if (probe->load_nuv(file) == 0) return;
    if (probe->card_type < 0 || probe->card_type > 3) play_as(bytes, false, 0);
  }
  for (std::int16_t card_type = 0; card_type <= 3; ++card_type) play_as(bytes, true, card_type);
}
