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
#include "song/song.h"

struct driver_rig {
  driver_rig();
  // Loads the module bytes into the song; false if rejected.
  bool load(const std::vector<std::uint8_t>& module);
  // The register writes recorded so far, then forgets them.
  std::vector<register_write> take_writes();

  recording_ports ports;
  manual_tick_vector vector;
  std::unique_ptr<music_driver> music;
  std::unique_ptr<song> tune;
};

// A module made in code: header values, instruments, order list, blocks with
// their track ids, and chunk bytes for ids 1, 2, ...
struct module_spec {
  std::uint8_t bd_value = 0;
  std::uint8_t last_track = 0;
  std::uint8_t tempo = 130;
  std::uint8_t speed = 6;
  std::uint8_t card_type = 0;
  std::uint8_t last_left_track = 0;
  std::vector<std::vector<std::uint8_t>> instruments;  // 11 register bytes each
  std::vector<std::uint8_t> positions{0};
  struct block_spec {
    std::uint8_t last_line;
    std::vector<std::uint16_t> ids;  // one per track
  };
  std::vector<block_spec> blocks;
  std::vector<std::vector<std::uint8_t>> chunks;  // for ids 1, 2, ...
};

std::vector<std::uint8_t> build_module(const module_spec& spec);

// An instrument's 11 register bytes in file order (mod 20 40 60 80 E0,
// car 20 40 60 80 E0, C0), all set to distinct values from base.
std::vector<std::uint8_t> distinct_instrument(std::uint8_t base);
