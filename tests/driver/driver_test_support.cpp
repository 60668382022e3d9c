// Shared helpers of the driver's tests.
#include "driver_test_support.h"

#include "platform/test/memory_file.h"

driver_rig::driver_rig() : music(std::make_unique<music_driver>()), tune(std::make_unique<song>(*music)) {
  music->attach_song(*tune);
  music->connect(ports, vector);
}

bool driver_rig::load(const std::vector<std::uint8_t>& module) {
  memory_file file(module);
  return tune->load_nuv(file) == 1;
}

std::vector<register_write> driver_rig::take_writes() {
  std::vector<register_write> result = register_writes(ports.operations());
  ports.clear();
  return result;
}

std::vector<std::uint8_t> build_module(const module_spec& spec) {
  std::vector<std::uint8_t> out = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0};
  out.push_back(0);                        // empty name
  for (int i = 0; i < 14; ++i) out.push_back(0);  // empty comment lines
  out.insert(out.end(), {spec.bd_value, spec.last_track, spec.tempo, spec.speed, spec.card_type,
                         spec.last_left_track, static_cast<std::uint8_t>(spec.instruments.size())});
  for (const auto& voice : spec.instruments) {
    out.push_back(0);
    out.insert(out.end(), voice.begin(), voice.end());
  }
  out.push_back(static_cast<std::uint8_t>(spec.positions.size() - 1));
  out.insert(out.end(), spec.positions.begin(), spec.positions.end());
  out.push_back(static_cast<std::uint8_t>(spec.blocks.size() - 1));
  for (const auto& b : spec.blocks) {
    out.push_back(b.last_line);
    for (std::uint16_t id : b.ids) {
      out.push_back(static_cast<std::uint8_t>(id >> 8));
      out.push_back(static_cast<std::uint8_t>(id & 0xFF));
    }
  }
  for (const auto& chunk : spec.chunks) out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

std::vector<std::uint8_t> distinct_instrument(std::uint8_t base) {
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t i = 0; i < 11; ++i) bytes.push_back(static_cast<std::uint8_t>(base + i));
  return bytes;
}
