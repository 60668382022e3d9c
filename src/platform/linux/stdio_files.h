// Files opened "rb" through the C library. A stream that cannot seek (a pipe,
// as from a shell's process substitution) is read through a memory of what
// it has delivered, so that a reader may go back to any earlier offset.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/file_reader.h"

namespace nuv {

class stdio_file_reader final : public file_reader {
 public:
  // Takes ownership of the stream and closes it.
  explicit stdio_file_reader(std::FILE* stream);
  stdio_file_reader(const stdio_file_reader&) = delete;
  stdio_file_reader& operator=(const stdio_file_reader&) = delete;
  ~stdio_file_reader() override;

  int read_byte() override;
  std::size_t read_bytes(std::uint8_t* into, std::size_t count) override;
  std::uint64_t tell() override;
  bool seek(std::uint64_t offset) override;

  // The most that is kept of a stream that cannot seek; a larger one reads as
  // if it ended there. No module comes anywhere near it.
  static constexpr std::size_t k_max_remembered_bytes = std::size_t{64} << 20;

 private:
  // For a stream that cannot seek: reads on until offset `end` is remembered
  // (or the stream ends); returns the offset reached.
  std::size_t remember_up_to(std::size_t end);

  std::FILE* stream_;
  bool seekable_;
  std::vector<std::uint8_t> remembered_;  // everything a pipe has delivered
  std::size_t offset_ = 0;                // reading offset within remembered_
};

class stdio_file_opener final : public file_opener {
 public:
  // Null when the file cannot be opened for reading; a directory counts as
  // a file that cannot be opened.
  std::unique_ptr<file_reader> open_for_reading(const char* name) override;
};

}  // namespace nuv
