// Small NUV 1.0 modules made in code for the tool tests, so that each test
// shows the song it plays.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nuv {

namespace test_support {

using event_bytes = std::vector<std::uint8_t>;

// One line of one track: a note (0 none, 1-96, 127 key off), an instrument
// (0 no change) and effect pairs.
event_bytes ev(std::uint8_t note = 0, std::uint8_t instrument = 0,
               std::vector<std::pair<std::uint8_t, std::uint8_t>> effects = {});

struct instrument_recipe {
  std::string name;
  // mod 20 40 60 80 E0, car 20 40 60 80 E0, C0: a plain audible voice.
  std::uint8_t registers[11] = {0x01, 0x10, 0xF4, 0x24, 0x00, 0x01, 0x00, 0xF4, 0x24, 0x00, 0x01};
};

struct block_recipe {
  int lines = 4;
  // tracks[t][line]; a track with no lines has no data in the block (id 0).
  std::vector<std::vector<event_bytes>> tracks;
};

struct module_recipe {
  std::string name = "test";
  std::vector<std::string> comment;  // up to 14 lines
  std::uint8_t bd_value = 0;
  std::uint8_t tempo = 130;
  std::uint8_t speed = 6;
  std::uint8_t card_type = 0;
  std::uint8_t last_left_track = 0;
  int tracks = 1;
  std::vector<instrument_recipe> instruments{instrument_recipe{}};
  std::vector<std::uint8_t> order{0};
  std::vector<block_recipe> blocks;
};

// The file bytes. Every block track with lines gets its own chunk.
std::vector<std::uint8_t> build_module(const module_recipe& recipe);

// A block of `lines` lines whose every track is blank (no note, effect 0).
block_recipe blank_block(int tracks, int lines);

}  // namespace test_support

}  // namespace nuv
