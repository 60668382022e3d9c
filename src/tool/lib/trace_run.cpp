// The deterministic trace run and its text writer.
#include "tool/lib/trace_run.h"

#include <cerrno>
#include <cinttypes>
#include <memory>

#include "engine/engine.h"

namespace nuv {

namespace {
constexpr std::size_t k_flush_bytes = std::size_t{1} << 16;
}  // namespace

// The buffer fits the largest value: 20 digits, the space and the terminating zero make 22 bytes.
void port_trace_writer::put_clock(std::uint64_t clock) {
  if (!clocks_) return;
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "%" PRIu64 " ", clock);
  text_ += prefix;
}

// Reads are held back as a port, a count and the clock of the first, and become one line here:
// three reads of port 0388 give "in 0388 3". Whatever adds another line must call this first, or
// the reads would appear after an operation they preceded.
void port_trace_writer::end_read_run() {
  if (read_count_ == 0) return;
  put_clock(read_clock_);
  char line[48];
  std::snprintf(line, sizeof line, "in %04x %" PRIu64 "\n", read_port_, read_count_);
  text_ += line;
  read_count_ = 0;
}

// flush calls end_read_run, which never calls back here, so the two cannot recurse.
void port_trace_writer::maybe_flush() {
  if (out_ != nullptr && text_.size() >= k_flush_bytes) flush();
}

void port_trace_writer::on_port(std::uint64_t clock, bool write, std::uint16_t port,
                                std::uint8_t value) {
  if (write) {
    write_port(clock, port, value);
  } else {
    read_port(clock, port);
  }
}

void port_trace_writer::write_port(std::uint64_t clock, std::uint16_t port, std::uint8_t value) {
  end_read_run();
  put_clock(clock);
  char line[16];
  std::snprintf(line, sizeof line, "out %04x %02x\n", port, value);
  text_ += line;
  maybe_flush();
}

void port_trace_writer::read_port(std::uint64_t clock, std::uint16_t port) {
  // A read of another port closes the run. The clock is then taken anew, since a count of 0 marks
  // that no run is pending.
  if (read_count_ != 0 && port != read_port_) end_read_run();
  if (read_count_ == 0) read_clock_ = clock;
  read_port_ = port;
  ++read_count_;
}

void port_trace_writer::tick(std::uint64_t number, std::uint64_t clock) {
  end_read_run();
  put_clock(clock);
  char line[32];
  std::snprintf(line, sizeof line, "tick %" PRIu64 "\n", number);
  text_ += line;
  maybe_flush();
}

bool port_trace_writer::flush() {
  end_read_run();
  if (out_ == nullptr) return !failed_;
  // After the first failure nothing more is written, but the text is still dropped below, so it
  // cannot pile up in memory.
  if (!failed_ && !text_.empty() &&
      std::fwrite(text_.data(), 1, text_.size(), out_) != text_.size()) {
    failed_ = true;
    error_number_ = errno;
  }
  text_.clear();
  return !failed_;
}

bool run_trace(file_reader& module, std::uint64_t ticks, port_trace_writer& trace) {
  auto run = std::make_unique<engine>();
  // Attached before open, so that the port operations made while opening are in the trace too.
  run->set_port_observer(&trace);
  if (!run->open(module)) return false;
  for (std::uint64_t k = 1; k <= ticks && !trace.failed(); ++k) {
    // The tick line is written before the handler runs, so the handler's port operations follow
    // it. The clock must also be read first, because running the tick moves next_tick_clock on.
    trace.tick(k, run->next_tick_clock());
    run->run_tick();
  }
  run->close_song();
  return true;
}

}  // namespace nuv
