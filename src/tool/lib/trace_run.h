// The deterministic port trace of the player for one module: every port
// operation, in order, from hooking the timer to unhooking it, with the tick
// handler fired a given number of times.
//
// Text form, one operation per line, lowercase hex:
//   out PPPP VV   a write of byte VV to port PPPP
//   in PPPP N     N consecutive reads of port PPPP (N decimal)
//   tick K        the K-th call of the tick handler begins (K from 1)
// With clocks, each line starts with the timer clock (decimal) of its
// operation under bus time: of the write, of the first read of the run, or
// of the timer's tick (C_K) for a tick line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "hw/pc_bus.h"
#include "platform/file_reader.h"

namespace nuv {

// Writes the trace text as the bus reports the operations. With a stream
// the text goes out in large pieces; without one it stays in text().
class port_trace_writer final : public port_observer {
 public:
  explicit port_trace_writer(std::FILE* out = nullptr, bool clocks = false)
      : out_(out), clocks_(clocks) {}
  port_trace_writer(const port_trace_writer&) = delete;
  port_trace_writer& operator=(const port_trace_writer&) = delete;
  ~port_trace_writer() { flush(); }

  void on_port(std::uint64_t clock, bool write, std::uint16_t port, std::uint8_t value) override;
  // Tick `number` begins; it fired at timer clock `clock`.
  void tick(std::uint64_t number, std::uint64_t clock = 0);

  // Ends a pending run of reads and sends the text to the stream, if any.
  // False once a write to the stream has failed.
  bool flush();
  // A write to the stream has failed (a closed pipe, a full disk).
  bool failed() const { return failed_; }
  // The errno value of the failed write.
  int error_number() const { return error_number_; }
  const std::string& text() {
    end_read_run();
    return text_;
  }

 private:
  void write_port(std::uint64_t clock, std::uint16_t port, std::uint8_t value);
  void read_port(std::uint64_t clock, std::uint16_t port);
  void end_read_run();
  void maybe_flush();
  void put_clock(std::uint64_t clock);

  std::FILE* out_;
  bool clocks_;
  std::string text_;
  std::uint16_t read_port_ = 0;
  std::uint64_t read_count_ = 0;
  std::uint64_t read_clock_ = 0;  // of the run's first read
  bool failed_ = false;
  int error_number_ = 0;
};

inline constexpr std::uint64_t k_default_trace_ticks = 400;

// The run: a fresh driver and empty song; wedge_player; reset_card; load the
// module; set_up_card; start_playing; ticks 1 to `ticks`; stop_playing;
// reset_card; remove_player. False when the file is not a module: the trace
// then ends after the lines before the load. Once the writer's stream fails
// no further ticks are run. The operations before playback starts happen at
// clock 0; the timer starts with playback; the closing operations are issued
// when tick `ticks` + 1 would fire.
bool run_trace(file_reader& module, std::uint64_t ticks, port_trace_writer& trace);

}  // namespace nuv
