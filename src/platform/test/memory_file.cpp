// A file held in memory.
#include "platform/test/memory_file.h"

#include <algorithm>
#include <cstring>

namespace nuv {

// Reads copy from the byte vector at offset_ and advance it, while furthest_ keeps the highest
// offset reached, which seeking back does not lower.
int memory_file::read_byte() {
  if (offset_ >= bytes_.size()) return -1;
  const int value = bytes_[static_cast<std::size_t>(offset_)];
  ++offset_;
  furthest_ = std::max(furthest_, offset_);
  return value;
}

std::size_t memory_file::read_bytes(std::uint8_t* into, std::size_t count) {
  if (offset_ >= bytes_.size()) return 0;
  const std::size_t left = bytes_.size() - static_cast<std::size_t>(offset_);
  const std::size_t n = std::min(count, left);
  if (n > 0) std::memcpy(into, bytes_.data() + offset_, n);
  offset_ += n;
  furthest_ = std::max(furthest_, offset_);
  return n;
}

bool memory_file::seek(std::uint64_t offset) {
  // The end itself is allowed: with 10 bytes, seek(10) succeeds and the next read_byte returns -1,
  // but seek(11) fails and leaves offset_ alone.
  if (offset > bytes_.size()) return false;
  offset_ = offset;
  return true;
}

}  // namespace nuv
