// Channel 0 of the PC's programmable interval timer (8253/8254) as far as the
// player uses it: a control byte on port 0x43 selects counter 0 and its access
// mode, then the divisor arrives on port 0x40. The counter's output rate is
// k_timer_clock_hz / divisor; the tick clock reads the divisor after every tick.
#pragma once
#include <cstdint>

namespace nuv {

// The timer's input clock: the PC's 14.31818 MHz crystal over 12, quoted as
// 1193182 Hz. Every time in the player is counted in these "timer clocks".
inline constexpr std::uint32_t k_timer_clock_hz = 1193182;
inline constexpr std::uint16_t k_pit_counter0_port = 0x40;
inline constexpr std::uint16_t k_pit_control_port = 0x43;

class pit_channel0 {
 public:
  static bool is_pit_port(std::uint16_t port) {
    return port == k_pit_counter0_port || port == k_pit_control_port;
  }

  void write(std::uint16_t port, std::uint8_t value) {
    if (port == k_pit_control_port) {
      // Bits 7-6 select the counter; only counter 0 drives the tick. Access
      // mode (bits 5-4) 0 is a latch command and leaves the count alone.
      if ((value >> 6) != 0) return;
      const std::uint8_t access = (value >> 4) & 3;
      if (access == 0) return;
      access_ = access;
      expect_high_ = (access == k_access_high);
      return;
    }
    if (port != k_pit_counter0_port) return;
    switch (access_) {
      case k_access_low:
        load((count_ & 0xFF00u) | value);
        break;
      case k_access_high:
        load(static_cast<std::uint16_t>((count_ & 0x00FFu) | (static_cast<unsigned>(value) << 8)));
        break;
      default:  // low byte, then high byte
        if (!expect_high_) {
          low_byte_ = value;
          expect_high_ = true;
        } else {
          expect_high_ = false;
          load(static_cast<std::uint16_t>(low_byte_ | (value << 8)));
        }
        break;
    }
  }

  // Input clocks between two ticks, 2 to 65536 (a count of 0 means 65536).
  std::uint32_t divisor() const { return divisor_; }

  // How many complete counts have been loaded since power-on. Loading a count
  // after a control byte restarts the counter's period, so the tick clock
  // watches this to see a reprogramming that left the divisor unchanged.
  std::uint32_t loads() const { return loads_; }

 private:
  static constexpr std::uint8_t k_access_low = 1;
  static constexpr std::uint8_t k_access_high = 2;
  static constexpr std::uint8_t k_access_low_high = 3;
  // The BIOS leaves counter 0 at its slowest rate, about 18.2 Hz.
  static constexpr std::uint32_t k_power_on_divisor = 65536;
  // Mode 2 cannot count from 1; the counter treats it as the shortest period.
  static constexpr std::uint32_t k_shortest_divisor = 2;

  void load(std::uint16_t count) {
    count_ = count;
    ++loads_;
    divisor_ = count == 0 ? 65536u : count;
    if (divisor_ < k_shortest_divisor) divisor_ = k_shortest_divisor;
  }

  std::uint8_t access_ = k_access_low_high;
  bool expect_high_ = false;
  std::uint8_t low_byte_ = 0;
  std::uint16_t count_ = 0;
  std::uint32_t divisor_ = k_power_on_divisor;
  std::uint32_t loads_ = 0;
};

}  // namespace nuv
