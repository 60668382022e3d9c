// Port decoding between the timer and the device behind.
#include "platform/linux/timer_ports.h"

// Writes to the timer's ports go to pit_, and the resulting divisor is published atomically so
// that another thread can read it without the tick lock; other ports go to inner_.
timer_ports::timer_ports(io_ports& inner) : inner_(inner), divisor_(pit_.divisor()) {}

void timer_ports::write_port(std::uint16_t port, std::uint8_t value) {
  if (!pit_channel0::is_pit_port(port)) {
    inner_.write_port(port, value);
    return;
  }
  pit_.write(port, value);
  divisor_.store(pit_.divisor(), std::memory_order_release);
}

std::uint8_t timer_ports::read_port(std::uint16_t port) {
  if (!pit_channel0::is_pit_port(port)) return inner_.read_port(port);
  return 0xFF;
}
