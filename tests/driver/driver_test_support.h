// A driver and a song wired to a recording port device, and a small builder
// of module files, for the driver's tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "platform/test/manual_tick_vector.h"
#include "platform/test/recording_ports.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

struct driver_rig {
  driver_rig();
  // The driver keeps the addresses of the ports and the vector.
  driver_rig(const driver_rig&) = delete;
  driver_rig& operator=(const driver_rig&) = delete;
  // Loads the module bytes into the song; false if rejected.
  bool load(const std::vector<std::uint8_t>& module);
  // The register writes recorded so far, then forgets them.
  std::vector<register_write> take_writes();

  recording_ports ports;
  manual_tick_vector vector;
  std::unique_ptr<music_driver> music;
  std::unique_ptr<song> tune;
};

}  // namespace nuv
