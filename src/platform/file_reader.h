// A file opened for reading with no text translation.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace nuv {

class file_reader {
 public:
  virtual ~file_reader() = default;
  // One byte, 0 to 255, or -1 at the end of the file (or on a read error).
  virtual int read_byte() = 0;
  // Up to count bytes; returns how many were read.
  virtual std::size_t read_bytes(std::uint8_t* into, std::size_t count) = 0;
  // Current offset from the start.
  virtual std::uint64_t tell() = 0;
  // Moves to an offset from the start; false if that fails.
  virtual bool seek(std::uint64_t offset) = 0;
};

// Bytes in memory read as a file.
class memory_file_reader final : public file_reader {
 public:
  explicit memory_file_reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int read_byte() override {
    reach(at_ + 1);
    if (at_ >= bytes_.size()) return -1;
    return bytes_[static_cast<std::size_t>(at_++)];
  }
  std::size_t read_bytes(std::uint8_t* into, std::size_t count) override {
    reach(at_ + count);
    const std::uint64_t available = at_ < bytes_.size() ? bytes_.size() - at_ : 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(available, count));
    if (n > 0) std::memcpy(into, bytes_.data() + static_cast<std::size_t>(at_), n);
    at_ += n;
    return n;
  }
  std::uint64_t tell() override { return at_; }
  bool seek(std::uint64_t offset) override {
    reach(offset);
    if (offset > bytes_.size()) return false;
    at_ = offset;
    return true;
  }

  // How much of the start of the file the reads and seeks so far have
  // reached. The first this many bytes alone give a reader that does the
  // same again exactly the same answers, to the end of the file included.
  std::uint64_t reached() const { return reached_; }

 private:
  void reach(std::uint64_t end) {
    reached_ = std::max(reached_, std::min<std::uint64_t>(end, bytes_.size()));
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  std::uint64_t reached_ = 0;
};

class file_opener {
 public:
  // Opens a file "rb"; null if it cannot be opened.
  virtual std::unique_ptr<file_reader> open_for_reading(const char* name) = 0;

 protected:
  ~file_opener() = default;
};

}  // namespace nuv
