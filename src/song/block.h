// One block of a song: up to 256 lines on each of the song's tracks. A track
// slot points at encoded track data that the song owns; several slots, in
// one block or in several, may share one buffer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

class song;

class block {
 public:
  static constexpr std::size_t k_track_slots = 18;
  static constexpr std::uint16_t k_blank_event_bytes = 4;

  // A block of line_count lines whose tracks 0 to the owner's last_track
  // hold blank data and whose other tracks are empty.
  block(std::uint16_t line_count, song& owner);
  // Releases the block's track buffers, each shared buffer once: every slot
  // of the owner's remaining blocks that names a released buffer is cleared.
  ~block();
  block(const block&) = delete;
  block& operator=(const block&) = delete;

  // line_count blank events (no note, no instrument change, effect 0 with
  // parameter 0), in a raw heap block; stops the program when memory is out.
  static unsigned char* make_blank_track(std::uint16_t line_count);

  std::uint16_t last_line;                   // number of lines - 1
  unsigned char* tracks[k_track_slots];      // null: the track is silent here
  std::uint32_t track_bytes[k_track_slots];  // bytes in each slot's buffer, 0 for null
  song* owner;                               // the song whose buffers these are
};

}  // namespace nuv
