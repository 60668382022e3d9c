// The engine set up as rivuvud sets it up for one module, on whatever
// stands behind the ports: a fresh driver and the empty song, the timer
// hooked, the chip reset, the module loaded, the chip set up for it and
// playback started. The steps and their order are the player's, so the
// port stream is the one `nuvtool trace` prints.
#pragma once
#include <cstdint>
#include <vector>

#include "driver/music_driver.h"
#include "platform/io_ports.h"
#include "platform/tick_vector.h"
#include "song/song.h"

class engine_run {
 public:
  engine_run(io_ports& ports, tick_vector& vector);
  engine_run(const engine_run&) = delete;
  engine_run& operator=(const engine_run&) = delete;

  // Hooks the timer, resets the chip and loads the module; false if it is
  // not a module (the empty song then stays).
  bool load(const std::vector<std::uint8_t>& module_bytes);
  // Sets the chip up for the loaded song and starts playback. The caller
  // puts in the song's card (and starts the tick clock right after).
  void start();

  music_driver& driver() { return driver_; }
  const music_driver& driver() const { return driver_; }
  const song& loaded_song() const { return song_; }

 private:
  music_driver driver_;
  song song_;
};
