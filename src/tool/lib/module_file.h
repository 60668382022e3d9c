// A module file read whole into memory, so that one read serves every pass
// over it (the length search, the render, each stem); memory_file_reader
// (platform/file_reader.h) reads those bytes as a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_reader.h"

namespace nuv {

// The bytes of a file ("-": standard input, read to its end); false with
// the reason ("No such file or directory") in *reason when it cannot be
// read. Files over 64 MiB are refused: no module comes near that size.
bool read_module_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                      std::string* reason);

}  // namespace nuv
