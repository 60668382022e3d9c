// Shared by the play tests: module files and pulling a source as the audio
// device would.
#pragma once
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hw/machine_clock.h"
#include "tool/play/play_source.h"

namespace nuv {

namespace play_test {

inline const std::string k_demo = NUV_DEMO_MODULE;
inline std::string fixture(const std::string& name) {
  return std::string(NUV_FIXTURES_DIR) + "/" + name;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint64_t frames_of(double seconds) {
  return static_cast<std::uint64_t>(std::llround(seconds * k_native_frame_rate));
}

// Bytes in a file of their own for as long as this lives.
struct scratch_file {
  std::string path;
  explicit scratch_file(const std::vector<std::uint8_t>& bytes) {
    char pattern[] = "/tmp/nuv-play-test-XXXXXX";
    const int fd = ::mkstemp(pattern);
    path = pattern;
    if (fd >= 0) {
      const ssize_t written = ::write(fd, bytes.data(), bytes.size());
      (void)written;
      ::close(fd);
    }
  }
  ~scratch_file() { std::remove(path.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
};

// `frames` frames from the source, in blocks as a device asks for them.
inline std::vector<std::int16_t> pull(play_source& source, std::uint64_t frames) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
  constexpr std::size_t k_block = 1061;  // an odd size, as a resampler asks
  for (std::size_t at = 0; at < frames;) {
    const std::size_t n = std::min<std::size_t>(k_block, static_cast<std::size_t>(frames) - at);
    source.read_frames(out.data() + 2 * at, n);
    at += n;
  }
  return out;
}

}  // namespace play_test

}  // namespace nuv
