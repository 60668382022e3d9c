// fuzz_play: the player's whole path for one module through the engine, as
// rivuvud takes it (hook the timer, reset the chip, load, set the chip up,
// play, stop, reset, unhook), once for each card type written into the
// module, and once more for the file's own card type when that is none of
// the four. Every port
// access is checked: only the timer's ports and the FM ports of the cards are
// touched, and every FM data byte follows the index byte of its own chip.
// After every tick the cursor must stand on a line that exists, inside its
// tracks' data, with no cursor move left open.
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/song_checks.h"
#include "platform/test/memory_file.h"

namespace nuv {

namespace {

constexpr std::uint16_t k_timer_counter0_port = 0x40;
constexpr std::uint16_t k_timer_control_port = 0x43;
// How often the driver's register shadows are held against what it sent.
constexpr std::uint32_t k_shadow_check_ticks = 64;

bool is_fm_index_port(std::uint16_t port) {
  return port == music_driver::k_adlib_index_port || port == music_driver::k_sound_blaster_port ||
         port == music_driver::k_sound_blaster_port + 2;
}
bool is_fm_data_port(std::uint16_t port) {
  return is_fm_index_port(static_cast<std::uint16_t>(port - 1));
}

class checked_ports final : public port_observer {
 public:
  void on_port(std::uint64_t, bool write, std::uint16_t port, std::uint8_t value) override {
    if (write) {
      write_port(port, value);
    } else {
      read_port(port);
    }
  }

  void write_port(std::uint16_t port, std::uint8_t value) {
    if (is_fm_data_port(port)) {
      FUZZ_CHECK(last_write_ == port - 1);
      sent_[bank_of(port)][latched_] = value;
    } else {
      FUZZ_CHECK(is_fm_index_port(port) || port == k_timer_counter0_port ||
                 port == k_timer_control_port);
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
  void read_port(std::uint16_t port) {
    // Status reads, for timing only, come from the FM ports.
    FUZZ_CHECK(is_fm_index_port(port) || is_fm_data_port(port));
  }

 private:
  static std::size_t bank_of(std::uint16_t data_port) {
    return data_port == music_driver::k_sound_blaster_port + 3 ? 1 : 0;
  }

  std::uint16_t last_write_ = 0;
  std::uint8_t latched_ = 0;
  std::int16_t sent_[2][256] = {};
};

// Where the card type byte sits: after the 8 bytes of magic, the name and
// the 14 comment lines (each ended by a 0 byte), and four header bytes.
std::size_t card_type_offset(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t k_magic = 8;
  constexpr std::size_t k_texts = 15;
  constexpr std::size_t k_bytes_before_card_type = 4;
  std::size_t at = k_magic;
  for (std::size_t text = 0; text < k_texts && at < bytes.size(); ++text) {
    while (at < bytes.size() && bytes[at] != 0) ++at;
    ++at;
  }
  return at + k_bytes_before_card_type;
}

void play_as(std::vector<std::uint8_t> bytes, bool force, std::uint8_t card_type) {
  if (force) {
    const std::size_t at = card_type_offset(bytes);
    if (at >= bytes.size()) return;
    bytes[at] = card_type;
  }
  // Large (the driver's tables, two chips): off the stack, which the
  // sanitizers make small.
  auto run = std::make_unique<engine>();
  checked_ports ports;
  ports.forget_sent();
  run->set_port_observer(&ports);
  if (!run->open(bytes)) return;
  const music_driver& music = run->driver();
  for (std::uint32_t tick = 0; tick < k_fuzz_play_ticks; ++tick) {
    run->run_tick();
    FUZZ_CHECK(music.forbid_count == 0);
    check_cursor(run->loaded_song());
    if (tick % k_shadow_check_ticks == 0) ports.check_shadows(music);
  }
  ports.check_shadows(music);
  run->close_song();
  FUZZ_CHECK(music.old_timer_vector.entry == nullptr);
  FUZZ_CHECK(run->ticks_done() == k_fuzz_play_ticks);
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
  for (std::uint8_t card_type = 0; card_type <= 3; ++card_type) play_as(bytes, true, card_type);
}

}  // namespace nuv
