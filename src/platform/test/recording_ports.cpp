// Recording port device and the text form of its operations.
#include "platform/test/recording_ports.h"

#include <cstdio>

namespace nuv {

// Port traffic is appended to one list, which text() prints with adjacent reads of a port folded
// together; register_writes turns such a list into index and data pairs.
void recording_ports::write_port(std::uint16_t port, std::uint8_t value) {
  operations_.push_back({port_operation::kind::write, port, value});
}

std::uint8_t recording_ports::read_port(std::uint16_t port) {
  operations_.push_back({port_operation::kind::read, port, read_value});
  return read_value;
}

std::vector<port_operation> recording_ports::writes() const {
  std::vector<port_operation> result;
  for (const port_operation& op : operations_) {
    if (op.op == port_operation::kind::write) result.push_back(op);
  }
  return result;
}

std::string recording_ports::text() const {
  std::string result;
  char line[32];
  std::size_t i = 0;
  while (i < operations_.size()) {
    const port_operation& op = operations_[i];
    if (op.op == port_operation::kind::write) {
      std::snprintf(line, sizeof line, "out %04x %02x\n", op.port, op.value);
      ++i;
    } else {
      // Three reads of port 0x388 in a row give "in 0388 3"; a write or a read of another port
      // ends the run.
      std::size_t run = 1;
      while (i + run < operations_.size() &&
             operations_[i + run].op == port_operation::kind::read &&
             operations_[i + run].port == op.port) {
        ++run;
      }
      std::snprintf(line, sizeof line, "in %04x %zu\n", op.port, run);
      i += run;
    }
    result += line;
  }
  return result;
}

std::vector<register_write> register_writes(const std::vector<port_operation>& operations) {
  std::vector<register_write> result;
  const port_operation* index = nullptr;
  for (const port_operation& op : operations) {
    // Reads leave index as it is, so status reads between the index and data writes do not break
    // the pair.
    if (op.op != port_operation::kind::write) continue;
    if (index != nullptr && op.port == index->port + 1) {
      // Writing 0x20 to 0x388 and then 0x01 to 0x389 gives {0x388, 0x20, 0x01}.
      result.push_back({index->port, index->value, op.value});
      index = nullptr;
    } else if ((op.port & 1) == 0 && op.port != 0x40) {
      // A second index write before any data replaces the first, which then yields no entry.
      index = &op;
    } else {
      index = nullptr;
    }
  }
  return result;
}

}  // namespace nuv
