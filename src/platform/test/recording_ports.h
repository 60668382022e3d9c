// A port device for tests: keeps every write and read in program order, so a
// test can check the exact sequence that reached the chips and the timer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io_ports.h"

namespace nuv {

struct port_operation {
  enum class kind : std::uint8_t { write, read };
  kind op;
  std::uint16_t port;
  std::uint8_t value;  // the byte written; for a read, the byte returned

  friend bool operator==(const port_operation&, const port_operation&) = default;
};

class recording_ports final : public io_ports {
 public:
  void write_port(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_port(std::uint16_t port) override;

  const std::vector<port_operation>& operations() const { return operations_; }
  void clear() { operations_.clear(); }

  // Only the writes, in order.
  std::vector<port_operation> writes() const;
  // The operations as text, one per line: "out PPPP VV" for a write and
  // "in PPPP N" for a run of N reads of one port (lowercase hex port and
  // value, decimal count).
  std::string text() const;

  // What every read returns (a status port with nothing pending).
  std::uint8_t read_value = 0x00;

 private:
  std::vector<port_operation> operations_;
};

// A register write as the FM chips see it: the index byte written to an index
// port, then the data byte to the data port right after it.
struct register_write {
  std::uint16_t index_port;
  std::uint8_t reg;
  std::uint8_t value;

  friend bool operator==(const register_write&, const register_write&) = default;
};

// Pairs each write to an even (index) port with the next write, which must go
// to the odd port above it; other writes (the timer's) are left out.
std::vector<register_write> register_writes(const std::vector<port_operation>& operations);

}  // namespace nuv
