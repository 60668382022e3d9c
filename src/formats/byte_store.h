// Where the register-stream writers put their files. A sink takes bytes in
// order; a store also lets a writer come back once the end is known, to fill
// in a header or to read back and rewrite what it has written, so that
// nothing of a long file need be held in memory.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nuv {

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Takes the bytes after those before; throws on failure.
  virtual void append(const void* data, std::size_t size) = 0;
};

class byte_store : public byte_sink {
 public:
  // Bytes held, from offset 0.
  virtual std::uint64_t size() const = 0;
  // Overwrites (or extends) from `offset`, which is at most size().
  virtual void write_at(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // Up to `size` bytes from `offset`; returns how many there were.
  virtual std::size_t read_at(std::uint64_t offset, void* data, std::size_t size) = 0;
  // Drops everything from `size` on.
  virtual void truncate(std::uint64_t size) = 0;
};

// A store in memory: for tests, and for files known to be small.
class memory_store final : public byte_store {
 public:
  void append(const void* data, std::size_t size) override {
    const auto* from = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
  }
  std::uint64_t size() const override { return bytes.size(); }
  void write_at(std::uint64_t offset, const void* data, std::size_t size) override {
    const auto at = static_cast<std::size_t>(offset);
    if (at + size > bytes.size()) bytes.resize(at + size);
    if (size > 0) std::memcpy(bytes.data() + at, data, size);
  }
  std::size_t read_at(std::uint64_t offset, void* data, std::size_t size) override {
    if (offset >= bytes.size()) return 0;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min(size, bytes.size() - at);
    if (n > 0) std::memcpy(data, bytes.data() + at, n);
    return n;
  }
  void truncate(std::uint64_t size) override {
    if (size < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
  }

  std::vector<std::uint8_t> bytes;
};

// Bytes gathered into blocks on their way to a sink, so that a writer that
// emits a few bytes per command makes one call per block.
class block_writer {
 public:
  static constexpr std::size_t k_block_bytes = 64 * 1024;

  explicit block_writer(byte_sink& sink) : sink_(sink) { block_.reserve(k_block_bytes); }

  void put(std::uint8_t byte) {
    block_.push_back(byte);
    if (block_.size() >= k_block_bytes) flush();
  }
  void put_u16le(std::uint16_t v) {
    put(static_cast<std::uint8_t>(v & 0xFF));
    put(static_cast<std::uint8_t>(v >> 8));
  }
  // Hands on what is gathered.
  void flush() {
    if (block_.empty()) return;
    sink_.append(block_.data(), block_.size());
    flushed_ += block_.size();
    block_.clear();
  }
  // Every byte put so far, handed on or not.
  std::uint64_t bytes_put() const { return flushed_ + block_.size(); }

 private:
  byte_sink& sink_;
  std::vector<std::uint8_t> block_;
  std::uint64_t flushed_ = 0;
};

}  // namespace nuv
