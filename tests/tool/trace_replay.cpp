// Trace text to timed writes.
#include "trace_replay.h"

#include <algorithm>
#include <sstream>

namespace nuv {

namespace test_support {

replayed_trace replay_trace(const std::string& text, std::uint64_t stop_before_tick) {
  replayed_trace out;
  out.tick_clock.push_back(0);
  std::istringstream in(text);
  std::string word;
  // The timer counts a programmed divisor of 0 as 65536, which also serves until the trace sets
  // one.
  std::uint32_t divisor = 65536;
  bool expect_high = false;
  std::uint32_t low = 0;
  std::uint64_t clock = 0;     // C of the current tick
  std::uint64_t bus_free = 0;  // clock of the next port operation
  std::uint64_t tick = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    fields >> word;
    if (word == "tick") {
      std::uint64_t k = 0;
      fields >> k;
      // Leaving before the clock advances keeps this tick out of tick_clock.
      if (stop_before_tick != 0 && k == stop_before_tick) break;
      // A divisor written during tick K first affects the distance to tick K+1. If tick 1, at
      // 65536, sets 32768, tick 2 falls at 98304.
      clock += divisor;
      tick = k;
      out.tick_clock.push_back(clock);
      // When the previous tick's operations overrun, this tick's start after them: with operations
      // ending at 230 and a tick at 200, the next goes out at 230.
      bus_free = std::max(bus_free, clock);
    } else if (word == "in") {
      unsigned port = 0;
      std::uint64_t count = 0;
      fields >> std::hex >> port >> std::dec >> count;
      if (tick > 0) bus_free += count;
    } else if (word == "out") {
      unsigned port = 0;
      unsigned value = 0;
      fields >> std::hex >> port >> value;
      // The write is stamped with the clock before its own step. Timer port writes use up a clock
      // too, though they aren't recorded.
      const std::uint64_t at = bus_free;
      if (tick > 0) ++bus_free;
      if (port == 0x43) {
        expect_high = false;  // the player always sends 0x3C: low byte, then high
      } else if (port == 0x40) {
        if (!expect_high) {
          low = value;
          expect_high = true;
        } else {
          divisor = low | (value << 8);
          if (divisor == 0) divisor = 65536;
          expect_high = false;
        }
      } else {
        out.writes.push_back(
            {at, tick, static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)});
      }
    }
  }
  return out;
}

// An index write only sets the latch; a data write emits the entry, with its own clock. The latch
// persists, so repeated data writes reach the same register.
std::vector<register_write> trace_register_writes(const replayed_trace& trace, int card_type) {
  std::vector<register_write> out;
  std::uint16_t latch[2] = {0, 0};
  const bool two_banks = card_type == 2 || card_type == 3;
  for (const trace_write& w : trace.writes) {
    switch (w.port) {
      case 0x388:
      case 0x220:
        latch[0] = w.value;
        break;
      case 0x389:
      case 0x221:
        out.push_back({w.clock, latch[0], w.value});
        break;
      case 0x222:
        latch[1] = w.value;
        break;
      case 0x223:
        // Other card types drop second-bank data. For types 2 and 3, index 0x05 becomes register
        // 0x105.
        if (two_banks)
          out.push_back({w.clock, static_cast<std::uint16_t>(0x100 | latch[1]), w.value});
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace test_support

}  // namespace nuv
