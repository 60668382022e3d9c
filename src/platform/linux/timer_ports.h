// The port space of the machine as the player's driver reaches it: channel 0
// of the interval timer on ports 0x40 and 0x43, every other port passed on to
// the device behind (the emulated sound card, or nothing at all).
#pragma once
#include <atomic>
#include <cstdint>

#include "hw/pit.h"
#include "platform/io_ports.h"

class timer_ports final : public io_ports {
 public:
  explicit timer_ports(io_ports& inner);

  // Port operations come from the foreground and the tick, never at the same
  // time: both hold the tick lock while they drive the ports.
  void write_port(std::uint16_t port, std::uint8_t value) override;
  // The timer's counter is never read back; its ports read as floating.
  std::uint8_t read_port(std::uint16_t port) override;

  // Input clocks between two ticks as last programmed; readable at any time.
  std::uint32_t divisor() const { return divisor_.load(std::memory_order_acquire); }

 private:
  io_ports& inner_;
  pit_channel0 pit_;
  std::atomic<std::uint32_t> divisor_;
};
