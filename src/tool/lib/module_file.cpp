// Whole-file reads.
#include "tool/lib/module_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nuv {

namespace {
// Reads a whole file or standard input into a vector in 64 KiB chunks, refusing directories and
// oversized input, with an optional reason on failure. The size limit is tested after each chunk,
// so even endless input stops just past 64 MiB.
constexpr std::uint64_t k_largest_module_bytes = 64ull << 20;
}

bool read_module_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                      std::string* reason) {
  bytes.clear();
  const bool from_stdin = path == "-";
  std::FILE* f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (reason != nullptr) *reason = std::strerror(errno);
    return false;
  }
  const auto close = [f, from_stdin] {
    if (!from_stdin) std::fclose(f);
  };
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    close();
    if (reason != nullptr) *reason = std::strerror(EISDIR);
    return false;
  }
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > k_largest_module_bytes) {
      close();
      if (reason != nullptr) *reason = "file too large to be a module";
      return false;
    }
    // A short count means end of input or an error; ferror tells them apart below.
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before closing, since fclose may change errno.
  const int error_number = errno;
  close();
  if (failed) {
    if (reason != nullptr) *reason = std::strerror(error_number);
    return false;
  }
  return true;
}

}  // namespace nuv
