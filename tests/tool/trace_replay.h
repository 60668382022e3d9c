// Reads `nuvtool trace` text back as timed port writes, placing each tick
// with its own model of timer channel 0: tick 1 one divisor after the start,
// tick K one divisor (as the timer holds it when tick K begins) after tick
// K-1. Within a tick every port operation (each `out`, each single read of
// an `in` run) takes one timer clock, from the later of the tick's time and
// the end of the previous tick's operations; before tick 1 they take none.
// Independent of the tool's own tick machinery, so tests can hold the
// exports and renders against it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv {

namespace test_support {

struct trace_write {
  std::uint64_t clock;  // timer clock of the write, from the start of playback
  std::uint64_t tick;   // 0 before the first tick
  std::uint16_t port;
  std::uint8_t value;
};

struct replayed_trace {
  std::vector<trace_write> writes;        // timer port writes left out
  std::vector<std::uint64_t> tick_clock;  // tick_clock[K] = C_K; [0] = 0
};

// Stops at the line "tick `stop_before_tick`" (0: reads everything).
replayed_trace replay_trace(const std::string& text, std::uint64_t stop_before_tick = 0);

// The trace's writes as register writes (bit 8: second chip or array) for
// a card type: 0x388/0x389 and 0x220/0x221 the first bank, 0x222/0x223 the
// second for card types 2 and 3.
struct register_write {
  std::uint64_t clock;
  std::uint16_t reg;
  std::uint8_t value;
};
std::vector<register_write> trace_register_writes(const replayed_trace& trace, int card_type);

}  // namespace test_support

}  // namespace nuv
