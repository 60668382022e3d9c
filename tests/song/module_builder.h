// Modules made in code for the tests: the header values, instruments, order
// list, blocks with their track ids, and the chunk bytes for ids 1, 2, ...
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv {

struct module_layout {
  std::string name;
  std::vector<std::string> comment = std::vector<std::string>(14);
  std::uint8_t bd_value = 0;
  std::uint8_t last_track = 0;
  std::uint8_t tempo = 130;
  std::uint8_t speed = 6;
  std::uint8_t card_type = 0;
  std::uint8_t last_left_track = 0;
  struct instrument_layout {
    std::string name;
    std::vector<std::uint8_t> registers;  // 11 bytes: mod 20 40 60 80 E0, car 20 40 60 80 E0, C0
  };
  std::vector<instrument_layout> instruments;
  std::vector<std::uint8_t> positions{0};
  struct block_layout {
    std::uint8_t last_line;
    std::vector<std::uint16_t> ids;  // one per track, 0 for an empty track
  };
  std::vector<block_layout> blocks;
  std::vector<std::vector<std::uint8_t>> chunks;  // for ids 1, 2, ...
};

inline void append_text(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

inline std::vector<std::uint8_t> build_module(const module_layout& layout) {
  std::vector<std::uint8_t> out = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0};
  append_text(out, layout.name);
  for (const std::string& line : layout.comment) append_text(out, line);
  out.insert(out.end(),
             {layout.bd_value, layout.last_track, layout.tempo, layout.speed, layout.card_type,
              layout.last_left_track, static_cast<std::uint8_t>(layout.instruments.size())});
  for (const auto& voice : layout.instruments) {
    append_text(out, voice.name);
    out.insert(out.end(), voice.registers.begin(), voice.registers.end());
  }
  out.push_back(static_cast<std::uint8_t>(layout.positions.size() - 1));
  out.insert(out.end(), layout.positions.begin(), layout.positions.end());
  out.push_back(static_cast<std::uint8_t>(layout.blocks.size() - 1));
  for (const auto& b : layout.blocks) {
    out.push_back(b.last_line);
    for (std::uint16_t id : b.ids) {
      out.push_back(static_cast<std::uint8_t>(id >> 8));
      out.push_back(static_cast<std::uint8_t>(id & 0xFF));
    }
  }
  for (const auto& chunk : layout.chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

// Eleven register bytes counting up from base, so each lands distinguishable.
inline std::vector<std::uint8_t> distinct_registers(std::uint8_t base) {
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t i = 0; i < 11; ++i) bytes.push_back(static_cast<std::uint8_t>(base + i));
  return bytes;
}

// n copies of one event.
inline std::vector<std::uint8_t> repeat_event(const std::vector<std::uint8_t>& event,
                                              std::size_t n) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), event.begin(), event.end());
  return out;
}

// The module of the format's own example: 52 bytes, one track, instrument 1,
// one block of two lines (note 49 with instrument 1, then key off).
inline std::vector<std::uint8_t> example_module() {
  module_layout layout;
  layout.name = "A";
  layout.instruments = {{"", distinct_registers(0x10)}};
  layout.blocks = {{1, {1}}};
  layout.chunks = {{0xB1, 0x01, 0x7F}};
  return build_module(layout);
}

}  // namespace nuv
