// Blocks and blank track data.
#include "song/block.h"

#include <cstdlib>

#include "platform/abnormal_stop.h"
#include "song/song.h"

namespace nuv {

namespace {
// The blank line: note 0 and instrument 0, each with "more follows", then one
// effect pair 0, 0 that ends the event.
constexpr unsigned char k_blank_event[block::k_blank_event_bytes] = {0x80, 0x80, 0x00, 0x00};
}  // namespace

unsigned char* block::make_blank_track(std::uint16_t line_count) {
  const auto bytes = static_cast<std::uint16_t>(line_count * k_blank_event_bytes);
  auto* new_track = static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (new_track == nullptr) assertion_stop("new_track", "BLOCK", 49);
  for (std::uint16_t i = 0; i < bytes; ++i) new_track[i] = k_blank_event[i % k_blank_event_bytes];
  return new_track;
}

block::block(std::uint16_t line_count, song& owner_song)
    : last_line(static_cast<std::uint16_t>(line_count - 1)),
      tracks{},
      track_bytes{},
      owner(&owner_song) {
  for (std::size_t i = 0; i < k_track_slots; ++i) {
    if (i <= owner->last_track) {
      tracks[i] = make_blank_track(line_count);
      track_bytes[i] = static_cast<std::uint16_t>(line_count * k_blank_event_bytes);
    }
  }
}

block::~block() {
  const std::size_t last_slot =
      owner->last_track < k_track_slots ? owner->last_track : k_track_slots - 1;
  const std::size_t last_block =
      owner->last_block < song::k_max_blocks ? owner->last_block : song::k_max_blocks - 1;
  for (std::size_t i = 0; i <= last_slot; ++i) {
    unsigned char* p = tracks[i];
    if (p == nullptr) continue;
    // Blocks already destroyed have left their slot in the song; this one is
    // still there (or not yet stored in it).
    for (std::size_t b = 0; b <= last_block; ++b) {
      block* other = owner->blocks[b];
      if (other == nullptr || other == this) continue;
      for (std::size_t t = 0; t <= last_slot; ++t) {
        if (other->tracks[t] == p) other->tracks[t] = nullptr;
      }
    }
    for (std::size_t t = 0; t <= last_slot; ++t) {
      if (tracks[t] == p) tracks[t] = nullptr;
    }
    std::free(p);
  }
}

}  // namespace nuv
