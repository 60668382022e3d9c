// A file opened for reading with no text translation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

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

class file_opener {
 public:
  // Opens a file "rb"; null if it cannot be opened.
  virtual std::unique_ptr<file_reader> open_for_reading(const char* name) = 0;

 protected:
  ~file_opener() = default;
};

}  // namespace nuv
