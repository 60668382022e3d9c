// The PC's I/O port space as the player sees it: byte writes and reads of
// 16-bit port numbers, each acting at once and in program order.
#pragma once
#include <cstdint>

namespace nuv {

class io_ports {
 public:
  virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t read_port(std::uint16_t port) = 0;

 protected:
  ~io_ports() = default;
};

// Ports with nothing behind them: writes vanish, reads float high.
class null_ports final : public io_ports {
 public:
  void write_port(std::uint16_t, std::uint8_t) override {}
  std::uint8_t read_port(std::uint16_t) override { return 0xFF; }
};

}  // namespace nuv
