// A module file read whole into memory, so that one read serves every pass
// over it (the length search, the render, each stem), and a reader of the
// engine's file interface over those bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_reader.h"

namespace nuv {

class memory_file_reader final : public file_reader {
 public:
  explicit memory_file_reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  int read_byte() override;
  std::size_t read_bytes(std::uint8_t* into, std::size_t count) override;
  std::uint64_t tell() override { return at_; }
  bool seek(std::uint64_t offset) override;

  // How much of the start of the file the reads and seeks so far have
  // reached. The first this many bytes alone give a reader that does the
  // same again exactly the same answers, to the end of the file included.
  std::uint64_t reached() const { return reached_; }

 private:
  void reach(std::uint64_t end);

  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t at_ = 0;
  std::uint64_t reached_ = 0;
};

// The bytes of a file ("-": standard input, read to its end); false with
// the reason ("No such file or directory") in *reason when it cannot be
// read. Files over 64 MiB are refused: no module comes near that size.
bool read_module_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                      std::string* reason);

}  // namespace nuv
