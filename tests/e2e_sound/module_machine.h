// The player's engine on the emulated machine, put together the way the
// player does it: driver and song connected to the machine's ports and tick
// vector, the card chosen after a load and before the chip is set up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "hw/machine_clock.h"
#include "platform/tick_lock.h"
#include "song/song.h"

namespace nuv {

struct module_machine {
  module_machine();
  module_machine(const module_machine&) = delete;
  module_machine& operator=(const module_machine&) = delete;

  // Loads a module into the song (false if it is not one) and, when it
  // loads, puts in its card and sets the chip up for it; playback starts.
  // The foreground's half of the player's turn for one file, under `lock`.
  bool load_and_play(const std::vector<std::uint8_t>& file_bytes, tick_lock& lock);
  // Stops playback and silences the chip, under `lock`.
  void stop(tick_lock& lock);

  machine_clock machine;
  music_driver music;
  song tune;
};

std::vector<std::uint8_t> read_file_bytes(const std::string& path);

// The deterministic run: the module from power-on, tick 1 one divisor after
// playback starts, `seconds` of audio at `rate` (the native rate gives the
// chips' own samples).
std::vector<std::int16_t> render_module(const std::vector<std::uint8_t>& file_bytes, double rate,
                                        double seconds);

}  // namespace nuv
