// File access with fopen/getc/fread/ftello/fseeko.
#include "platform/linux/stdio_files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace nuv {

namespace {

// Reading works in one of two modes, fixed when the reader is constructed. A regular file or block
// device with a working ftello is left to stdio, which keeps the position. Anything else, such as
// a pipe, is copied into remembered_ from its first byte, with offset_ as the position, so seeking
// back works up to k_max_remembered_bytes. The reader owns the stream and closes it.
bool can_seek(std::FILE* stream) {
  struct stat info {};
  if (::fstat(::fileno(stream), &info) != 0) return false;
  if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return false;
  return ::ftello(stream) >= 0;
}

}  // namespace

stdio_file_reader::stdio_file_reader(std::FILE* stream)
    : stream_(stream), seekable_(can_seek(stream)) {}

stdio_file_reader::~stdio_file_reader() {
  std::fclose(stream_);
}

int stdio_file_reader::read_byte() {
  if (seekable_) {
    const int c = std::getc(stream_);
    return c == EOF ? -1 : c;
  }
  if (remember_up_to(offset_ + 1) <= offset_) return -1;
  return remembered_[offset_++];
}

std::size_t stdio_file_reader::read_bytes(std::uint8_t* into, std::size_t count) {
  if (count == 0) return 0;
  if (seekable_) return std::fread(into, 1, count, stream_);
  // The count is capped before the addition, so a huge one cannot wrap the sum.
  const std::size_t wanted_end = offset_ + std::min(count, k_max_remembered_bytes);
  const std::size_t end = std::min(remember_up_to(wanted_end), wanted_end);
  const std::size_t n = end > offset_ ? end - offset_ : 0;
  if (n > 0) std::memcpy(into, remembered_.data() + offset_, n);
  offset_ += n;
  return n;
}

std::uint64_t stdio_file_reader::tell() {
  if (!seekable_) return offset_;
  const off_t at = ::ftello(stream_);
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

bool stdio_file_reader::seek(std::uint64_t offset) {
  if (seekable_) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
  }
  // Forward seeks read on, as a file that is longer than its reader needs.
  if (offset > k_max_remembered_bytes) return false;
  const auto target = static_cast<std::size_t>(offset);
  // On failure offset_ stays put, though the bytes read on the way remain remembered.
  if (remember_up_to(target) < target) return false;
  offset_ = target;
  return true;
}

// Returns everything held, which may exceed the request: with 5000 bytes kept, asking for 100
// returns 5000, so callers compare or clamp. Filling those 5000 from empty takes reads of 4096 and
// 904.
std::size_t stdio_file_reader::remember_up_to(std::size_t end) {
  end = std::min(end, k_max_remembered_bytes);
  while (remembered_.size() < end) {
    std::uint8_t chunk[4096];
    const std::size_t want = std::min(sizeof chunk, end - remembered_.size());
    const std::size_t got = std::fread(chunk, 1, want, stream_);
    remembered_.insert(remembered_.end(), chunk, chunk + got);
    if (got < want) break;
  }
  return remembered_.size();
}

std::unique_ptr<file_reader> stdio_file_opener::open_for_reading(const char* name) {
  std::FILE* stream = std::fopen(name, "rb");
  if (stream == nullptr) return nullptr;
  struct stat info {};
  // On Linux fopen can open a directory for reading, and only the reads would fail, so it is
  // refused here.
  if (::fstat(::fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return std::make_unique<stdio_file_reader>(stream);
}

}  // namespace nuv
