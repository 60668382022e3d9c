// The PC's I/O bus as the player drives it: timer channel 0 at ports 0x40
// and 0x43, the sound card's FM ports decoded to chip register writes, and
// the timer's ticks, all placed on the clock of the timer's input.
//
// Bus time. On the card every port operation is an ISA bus I/O cycle, and
// the driver's status reads after each index and data write are there only
// to let that time pass, so that the chip takes each write before the next.
// Each operation (an `out`, a single `in`, the timer's writes included)
// takes k_bus_clocks_per_operation timer clocks:
//   - tick K fires at timer clock C_K; the timer runs free, so C_{K+1} is
//     C_K plus the divisor the timer holds after tick K;
//   - its handler starts at S_K = max(C_K, E_{K-1}), E_{K-1} being the clock
//     just after the previous handler's last operation: a handler that
//     overruns delays the next one's start, not the timer;
//   - the handler's j-th operation (j from 0) happens at S_K + j;
//   - the foreground's operations happen one after another from the moment
//     it issues them (or from when the bus is free again);
//   - before the ticks first start (the chip reset and set-up before a
//     render's playback), operations take no time: all happen at the start.
// A chip write is the data-port `out`; it acts before native frame
// ceil(t / 24) of its clock t.
#pragma once
#include <cstdint>

#include "hw/card_ports.h"
#include "hw/pit.h"
#include "platform/io_ports.h"
#include "platform/tick_vector.h"

namespace nuv {

// One ISA I/O cycle is about 0.84 us, one timer clock (1 / 1193182 s). With 0
// every operation of a tick happens at C_K.
inline constexpr std::uint64_t k_bus_clocks_per_operation = 1;

// Told of every port operation with its clock (the trace).
class port_observer {
 public:
  // write: an `out` of value; otherwise one read of the port.
  virtual void on_port(std::uint64_t clock, bool write, std::uint16_t port, std::uint8_t value) = 0;

 protected:
  ~port_observer() = default;
};

// Told of every register write as the chips receive it.
class register_sink {
 public:
  // clock: timer clock of the data-port write, counted as the bus counts
  // (see pc_bus); reg: with k_second_bank for the second chip or array.
  virtual void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) = 0;

 protected:
  ~register_sink() = default;
};

class pc_bus final : public io_ports, public tick_vector {
 public:
  // Ports 0x40 and 0x43 to the timer, the card's ports decoded and passed to
  // the sink (muted channels filtered); status reads as the card answers.
  void write_port(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_port(std::uint16_t port) override;

  // Vector 0x1C: the handler called on every tick; idle until replaced.
  tick_handler current_handler() override { return handler_; }
  void set_handler(tick_handler handler) override { handler_ = handler; }

  // The card for the module in memory.
  void select_card_type(int card_type) { ports_.select_card_type(card_type); }
  opl_hardware hardware() const { return ports_.hardware(); }
  // Where the register writes go; none for runs that need only the timing.
  void set_sink(register_sink* sink) { sink_ = sink; }
  // Who is told of every port operation; none by default.
  void set_port_observer(port_observer* observer) { port_observer_ = observer; }
  port_observer* port_observer_of() const { return port_observer_; }

  // The timer, the card's latches and every clock, as a plain value: a
  // snapshot to put back into this bus or another one for the same song
  // (the handler, sink, observer and muting stay as they are).
  struct timing_state {
    pit_channel0 pit;
    card_ports ports;
    bool running;
    bool timed_foreground;
    std::uint64_t tick_clock;
    std::uint64_t handler_start;
    std::uint64_t foreground_clock;
    std::uint64_t bus_free;
    std::uint64_t last_operation;
    std::uint64_t next_tick_clock;
    std::uint64_t ticks_done;
  };
  timing_state save_timing() const;
  void restore_timing(const timing_state& state);

  // Bit c set: FM channel c (0-17; 9-17 on the second chip or array) is
  // muted. The driver runs exactly as it always does; only the key-on bit of
  // a muted channel's B0 register, and the rhythm section's key bits of a
  // muted channel 6, 7 or 8, are cleared on their way to the chip, so that
  // the channel's envelope never starts.
  void set_muted_channels(std::uint32_t mask) { muted_ = mask; }
  std::uint32_t muted_channels() const { return muted_; }
  // The value that reaches register `reg` when the channels in `muted` are.
  static std::uint8_t mute_filter(std::uint16_t reg, std::uint8_t value, std::uint32_t muted);

  // The foreground's present moment: where its next operation happens at
  // the earliest (the live player: the start of the next frame to make).
  void set_foreground_clock(std::uint64_t clock) { foreground_clock_ = clock; }

  // Starts the timer at the foreground's present moment and the tick count
  // from zero: tick 1 comes one divisor (as the timer holds it now) later.
  // From the first start on, the foreground's operations take bus time.
  void start_ticks();
  // No more ticks until the next start.
  void stop_ticks() { running_ = false; }
  bool ticks_running() const { return running_; }

  // Runs the next tick's handler from its start S_K; the divisor the timer
  // holds afterwards places the tick after it.
  void run_tick();

  // C of the next tick (while running).
  std::uint64_t next_tick_clock() const { return next_tick_clock_; }
  // S of the next tick: when its handler's first operation happens.
  std::uint64_t next_handler_start() const {
    return next_tick_clock_ > bus_free_ ? next_tick_clock_ : bus_free_;
  }
  // The clock just after the last operation so far (E of the last tick,
  // or of the foreground's operations).
  std::uint64_t bus_free_clock() const { return bus_free_; }
  // The clock of the last port operation.
  std::uint64_t last_operation_clock() const { return last_operation_; }
  // C and S of the tick being run, or of the last one run.
  std::uint64_t tick_clock() const { return tick_clock_; }
  std::uint64_t handler_start() const { return handler_start_; }
  // Ticks run since the last start.
  std::uint64_t ticks_done() const { return ticks_done_; }
  const pit_channel0& timer() const { return pit_; }

 private:
  std::uint64_t take_operation_clock();

  pit_channel0 pit_;
  card_ports ports_;
  register_sink* sink_ = nullptr;
  port_observer* port_observer_ = nullptr;
  std::uint32_t muted_ = 0;
  idle_tick_vector idle_;
  tick_handler handler_ = idle_.current_handler();
  bool running_ = false;
  bool timed_foreground_ = false;  // from the first start of the ticks on
  bool in_tick_ = false;
  std::uint64_t tick_clock_ = 0;     // C of the tick being run
  std::uint64_t handler_start_ = 0;  // its S
  std::uint64_t foreground_clock_ = 0;
  std::uint64_t bus_free_ = 0;
  std::uint64_t last_operation_ = 0;
  std::uint64_t next_tick_clock_ = 0;
  std::uint64_t ticks_done_ = 0;
};

}  // namespace nuv
