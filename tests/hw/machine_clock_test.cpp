// The frame clock: where ticks fall between frames, how the timer's divisor
// governs them, the time each port operation takes, and that a render
// through the ports is the chip model's own output with every write at its
// frame.
#include "hw/machine_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace nuv {

namespace {

// Programs timer channel 0 the way the driver does: control byte 0x3C, then
// the divisor low byte first.
void program_timer(io_ports& ports, std::uint32_t divisor) {
  ports.write_port(0x43, 0x3C);
  ports.write_port(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  ports.write_port(0x40, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

// A tick handler that runs a test's function.
struct hook {
  std::function<void()> on_tick;
  static void entry(void* self) { static_cast<hook*>(self)->on_tick(); }
  tick_handler handler() { return {&hook::entry, this}; }
};

std::uint64_t ceil_frame(std::uint64_t clock) {
  return (clock + 23) / 24;
}

void run_frames(machine_clock& m, std::size_t frames, std::size_t per_call) {
  std::vector<std::int16_t> out(per_call * 2);
  while (frames > 0) {
    const std::size_t n = frames < per_call ? frames : per_call;
    m.read_frames(out.data(), n);
    frames -= n;
  }
}

}  // namespace

// Tick K falls at timer clock K * divisor after the start and runs just
// before frame ceil(C_K / 24), however the frames are asked for.
TEST(machine_clock, ticks_run_before_frame_ceil_of_their_clock) {
  for (const std::uint32_t divisor : {24u, 25u, 47u, 2u, 751u, 17045u, 65536u}) {
    for (const std::size_t per_call : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      machine_clock m;
      run_frames(m, 10, 10);  // the start need not be at frame 0
      program_timer(m, divisor);
      const std::uint64_t start = m.clock_now();
      m.start_ticks();
      std::vector<std::uint64_t> frames_at_tick;
      hook h{[&] { frames_at_tick.push_back(m.frames_done()); }};
      m.set_handler(h.handler());
      const std::uint64_t frames = ceil_frame(40ull * divisor) + 1;
      run_frames(m, frames, per_call);
      ASSERT_GE(frames_at_tick.size(), 40u);
      for (std::size_t k = 1; k <= frames_at_tick.size(); ++k) {
        ASSERT_EQ(frames_at_tick[k - 1], ceil_frame(start + k * divisor))
            << "divisor " << divisor << " tick " << k << " frames per call " << per_call;
      }
      EXPECT_EQ(m.ticks_done(), frames_at_tick.size());
    }
  }
}

// A divisor written inside tick K sets the time from tick K to tick K + 1.
TEST(machine_clock, divisor_written_in_a_tick_governs_the_next_gap) {
  machine_clock m;
  program_timer(m, 1000);
  m.start_ticks();
  const std::uint32_t divisors[] = {300, 300, 5000, 77, 65536};
  std::vector<std::uint64_t> clocks;
  hook h{[&] {
    clocks.push_back(m.next_tick_clock());
    const std::size_t k = clocks.size();
    if (k <= std::size(divisors)) program_timer(m, divisors[k - 1]);
  }};
  m.set_handler(h.handler());
  run_frames(m, 6000, 64);
  ASSERT_GE(clocks.size(), 6u);
  std::uint64_t expected = 1000;
  EXPECT_EQ(clocks[0], expected);
  for (std::size_t k = 1; k < 6; ++k) {
    expected += divisors[k - 1];
    EXPECT_EQ(clocks[k], expected) << "tick " << k + 1;
  }
}

// Between start_ticks and tick 1 the timer waits one whole divisor; nothing
// ticks before the start or after the stop.
TEST(machine_clock, ticks_only_between_start_and_stop) {
  machine_clock m;
  int ticks = 0;
  hook h{[&] { ++ticks; }};
  m.set_handler(h.handler());
  program_timer(m, 480);
  run_frames(m, 1000, 100);
  EXPECT_EQ(ticks, 0);
  m.start_ticks();
  run_frames(m, 20, 20);
  EXPECT_EQ(ticks, 0);  // tick 1 is due before frame 1000 + 20, not yet made
  run_frames(m, 1, 1);
  EXPECT_EQ(ticks, 1);
  run_frames(m, 200, 13);
  EXPECT_EQ(ticks, 11);
  m.stop_ticks();
  run_frames(m, 1000, 100);
  EXPECT_EQ(ticks, 11);
  m.start_ticks();
  EXPECT_EQ(m.ticks_done(), 0u);
}

// The live player's free-running timer: loading a count from the foreground
// (the driver hooking the tick) restarts the period from that moment.
TEST(machine_clock, foreground_reprogramming_restarts_the_period) {
  machine_clock m;
  m.run_free();
  EXPECT_EQ(m.next_tick_clock(), 65536u);  // the power-on rate, about 18.2 Hz
  run_frames(m, 1234, 1234);
  program_timer(m, 17045);
  // The count is complete with the third port operation, two clocks on.
  EXPECT_EQ(m.next_tick_clock(), 1234u * 24 + 2 + 17045);
  // A control byte alone, or a latch command, starts no new period.
  m.write_port(0x43, 0x00);
  m.write_port(0x43, 0x3C);
  m.write_port(0x40, 0x10);
  EXPECT_EQ(m.next_tick_clock(), 1234u * 24 + 2 + 17045);
}

// The ports of the machine reach the card: the tone written by a tick is the
// chip model's output with each write placed before frame ceil(t / 24) of
// its own bus clock t (the tick's j-th port operation at C_K + j). This is
// what makes a native render bit-exact with the chip model.
TEST(machine_clock, render_is_the_chip_fed_at_the_tick_frames) {
  struct timed_write {
    std::uint64_t frame;
    std::uint16_t reg;
    std::uint8_t value;
  };
  for (const std::int16_t card_type : {k_card_adlib, k_card_sb_opl2, k_card_sb_opl3}) {
    const std::uint16_t index_port = card_type == k_card_adlib ? 0x388 : 0x220;
    machine_clock m;
    m.select_card_type(card_type);
    if (card_type == k_card_sb_opl3) {
      m.write_port(0x222, 0x05);
      m.write_port(0x223, 0x01);
    }
    const std::uint32_t divisor = 1009;  // a prime: ticks fall at every offset within a frame
    program_timer(m, divisor);
    m.start_ticks();
    std::vector<timed_write> expected;
    hook h{[&] {
      const std::uint64_t k = m.ticks_done();
      std::uint64_t op = k * divisor;  // the handler never overruns
      // A new pitch on every tick, key-on from tick 1.
      const std::vector<std::pair<std::uint8_t, std::uint8_t>> writes =
          k == 1 ? std::vector<std::pair<std::uint8_t, std::uint8_t>>{{0x20, 0x01}, {0x23, 0x01},
                                                                      {0x40, 0x10}, {0x43, 0x00},
                                                                      {0x60, 0xF4}, {0x63, 0xF4},
                                                                      {0x80, 0x44}, {0x83, 0x44},
                                                                      {0xC0, 0x3E}, {0xA0, 0x44},
                                                                      {0xB0, 0x32}}
                 : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
                       {0xA0, static_cast<std::uint8_t>(0x44 + 7 * k)}};
      for (const auto& [reg, value] : writes) {
        m.write_port(index_port, reg);
        m.write_port(static_cast<std::uint16_t>(index_port + 1), value);
        expected.push_back({ceil_frame(op + 1), reg, value});
        op += 2;
      }
    }};
    m.set_handler(h.handler());
    const std::size_t frames = 3000;
    std::vector<std::int16_t> got(frames * 2);
    m.read_frames(got.data(), frames);

    opl3 ref;
    if (card_type == k_card_sb_opl3) ref.write(0x105, 0x01);
    std::vector<std::int16_t> want(frames * 2);
    std::size_t done = 0;
    std::size_t next = 0;
    while (done < frames) {
      while (next < expected.size() && expected[next].frame == done) {
        ref.write(expected[next].reg, expected[next].value);
        ++next;
      }
      ref.generate(&want[done * 2], 1);
      ++done;
    }
    ASSERT_EQ(next, expected.size());
    for (std::size_t i = 0; i < frames; ++i) {
      const std::int16_t right = card_type == k_card_sb_opl3 ? want[2 * i + 1] : want[2 * i];
      ASSERT_EQ(got[2 * i], want[2 * i]) << "card type " << card_type << " frame " << i;
      ASSERT_EQ(got[2 * i + 1], right) << "card type " << card_type << " frame " << i;
    }
  }
}

// A handler that runs past the next tick's time delays that tick's handler
// to the end of its own operations, but not the timer: the tick after it
// fires on time, and a handler start that is late catches up once a handler
// is short enough.
TEST(machine_clock, an_overrunning_handler_delays_the_next_start_not_the_timer) {
  machine_clock m;
  const std::uint32_t divisor = 500;
  program_timer(m, divisor);
  m.start_ticks();
  struct seen {
    std::uint64_t clock, start, frame;
  };
  std::vector<seen> ticks;
  const std::uint64_t operations[] = {1000, 10, 10, 10, 600, 10};
  hook h{[&] {
    const pc_bus& bus = m.bus();
    ticks.push_back({bus.tick_clock(), bus.handler_start(), m.frames_done()});
    const std::size_t k = ticks.size();
    for (std::uint64_t i = 0; k <= std::size(operations) && i < operations[k - 1]; ++i)
      m.read_port(0x388);
  }};
  m.set_handler(h.handler());
  run_frames(m, 200, 7);
  ASSERT_GE(ticks.size(), 8u);
  const std::uint64_t starts[] = {500, 1500, 1510, 2000, 2500, 3100, 3500, 4000};
  for (std::size_t k = 0; k < std::size(starts); ++k) {
    EXPECT_EQ(ticks[k].clock, (k + 1) * divisor) << "tick " << k + 1;
    EXPECT_EQ(ticks[k].start, starts[k]) << "tick " << k + 1;
    EXPECT_EQ(ticks[k].frame, ceil_frame(starts[k])) << "tick " << k + 1;
  }
}

// Port operations before the ticks first start take no time, so that a
// render's chip reset and set-up all act before its first frame; once the
// ticks run, the foreground's operations follow one another one clock apart
// from the next frame on.
TEST(machine_clock, foreground_operations_take_time_once_the_ticks_run) {
  machine_clock m;
  run_frames(m, 3, 3);
  for (int i = 0; i < 100; ++i) m.read_port(0x388);
  EXPECT_EQ(m.bus().last_operation_clock(), 3u * 24);
  m.write_port(0x389, 0x00);
  EXPECT_EQ(m.bus().last_operation_clock(), 3u * 24);
  m.start_ticks();
  for (int i = 0; i < 100; ++i) m.read_port(0x388);
  EXPECT_EQ(m.bus().last_operation_clock(), 3u * 24 + 99);
  m.write_port(0x388, 0xB0);
  EXPECT_EQ(m.bus().last_operation_clock(), 3u * 24 + 100);
  EXPECT_EQ(m.bus().bus_free_clock(), 3u * 24 + 101);
}

// Ports other than the timer's reach the card, and the timer's read back as
// an undriven bus.
TEST(machine_clock, ports_split_between_timer_and_card) {
  machine_clock m;
  m.select_card_type(k_card_sb_opl3);
  EXPECT_EQ(m.read_port(0x220), k_opl3_status);
  EXPECT_EQ(m.read_port(0x40), 0xFF);
  program_timer(m, 9943);
  EXPECT_EQ(m.timer().divisor(), 9943u);
  EXPECT_EQ(m.card().card_type(), k_card_sb_opl3);
}

}  // namespace nuv
