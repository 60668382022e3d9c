// A file held in memory, for loader tests and fixtures built in code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_reader.h"

namespace nuv {

class memory_file final : public file_reader {
 public:
  explicit memory_file(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  int read_byte() override;
  std::size_t read_bytes(std::uint8_t* into, std::size_t count) override;
  std::uint64_t tell() override { return offset_; }
  bool seek(std::uint64_t offset) override;

  // The furthest offset any read has reached (to see what was never read).
  std::uint64_t furthest_read() const { return furthest_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
  std::uint64_t furthest_ = 0;
};

}  // namespace nuv
