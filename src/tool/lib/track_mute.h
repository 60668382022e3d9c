// Muting FM channels between the driver and the sound card. The driver runs
// exactly as it always does (same shadows, same port writes, same timing);
// only the key-on bit of a muted channel's B0 register, and the rhythm
// section's key bits of a muted channel 6, 7 or 8, are cleared on their way
// to the chip, so that the channel's envelope never starts.
#pragma once
#include <cstdint>

#include "platform/io_ports.h"
#include "tool/lib/register_capture.h"

class muting_ports final : public io_ports {
 public:
  explicit muting_ports(io_ports& inner) : inner_(inner) {}

  void select_card_type(int card_type) { decoder_.select_card_type(card_type); }
  // Bit c set: FM channel c (0-17; 9-17 on the second chip or array) is muted.
  void set_muted_channels(std::uint32_t mask) { muted_ = mask; }
  std::uint32_t muted_channels() const { return muted_; }

  void write_port(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_port(std::uint16_t port) override { return inner_.read_port(port); }

  // The value that reaches register `reg` (bit 8: second bank) when the
  // channels in `muted` are muted.
  static std::uint8_t filter(std::uint16_t reg, std::uint8_t value, std::uint32_t muted);

 private:
  io_ports& inner_;
  opl_port_decoder decoder_;
  std::uint32_t muted_ = 0;
};
