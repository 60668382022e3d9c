// The player's start-up steps for one module.
#include "tool/lib/engine_run.h"

#include "tool/lib/module_file.h"

// Runs the start-up in stages: the constructor links driver and song before connecting the ports,
// load resets the card before reading the module, and start comes last.
engine_run::engine_run(io_ports& ports, tick_vector& vector) : song_(driver_) {
  driver_.attach_song(song_);
  driver_.connect(ports, vector);
}

bool engine_run::load(const std::vector<std::uint8_t>& module_bytes) {
  driver_.wedge_player();
  driver_.reset_card();
  memory_file_reader reader(module_bytes);
  return song_.load_nuv(reader) == 1;
}

void engine_run::start() {
  driver_.set_up_card();
  driver_.start_playing();
}
