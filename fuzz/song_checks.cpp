// The shape of a loaded song and of its cursor.
#include "fuzz/song_checks.h"

#include <cstring>

#include "song/track_event.h"

namespace nuv {

// The counts are checked first because the loops below use them as bounds, and a failed check
// aborts before a bad index is used. Each last_ field is an inclusive index, so it must stay below
// the array size.
void check_song_shape(const song& s) {
  FUZZ_CHECK(s.last_block < song::k_max_blocks);
  FUZZ_CHECK(s.last_position < song::k_max_positions);
  FUZZ_CHECK(s.last_instrument < song::k_instrument_slots);
  FUZZ_CHECK(s.last_track < song::k_max_tracks);
  FUZZ_CHECK(s.instruments[0] != nullptr);
  FUZZ_CHECK(std::memchr(s.name, 0, song::k_name_size) != nullptr);
  for (std::size_t i = 1; i <= s.last_instrument; ++i) {
    FUZZ_CHECK(s.instruments[i] != nullptr);
    FUZZ_CHECK(std::memchr(s.instruments[i]->name, 0, instrument::k_name_size) != nullptr);
  }
  // Every comment line, even an empty one, takes at least its ending 0 byte, which gives the lower
  // bound.
  FUZZ_CHECK(s.comment_bytes >= song::k_comment_lines &&
             s.comment_bytes <= song::k_max_comment_bytes);
  FUZZ_CHECK(s.comment_lines[s.comment_bytes - 1] == 0);
  for (std::size_t b = 0; b <= s.last_block; ++b) {
    const block* k = s.blocks[b];
    FUZZ_CHECK(k != nullptr);
    FUZZ_CHECK(k->last_line <= 255);
    for (std::size_t t = 0; t < song::k_max_tracks; ++t) {
      if (t > s.last_track) {
        FUZZ_CHECK(k->tracks[t] == nullptr);
        continue;
      }
      // Pointer and length must agree both ways: data of length 0 fails just as a length without
      // data does.
      FUZZ_CHECK((k->tracks[t] == nullptr) == (k->track_bytes[t] == 0));
    }
  }
}

void check_cursor(const song& s) {
  FUZZ_CHECK(s.current_position <= s.last_position);
  FUZZ_CHECK(s.current_block <= s.last_block);
  const block* k = s.blocks[s.current_block];
  FUZZ_CHECK(k != nullptr);
  FUZZ_CHECK(s.current_line <= k->last_line);
  // All slots are visited, not just the used ones, so a cursor left in a slot above last_track is
  // caught.
  for (std::size_t t = 0; t < song::k_max_tracks; ++t) {
    const unsigned char* cursor = s.track_cursors[t];
    if (cursor == nullptr) continue;
    FUZZ_CHECK(t <= s.last_track);
    const unsigned char* start = k->tracks[t];
    FUZZ_CHECK(start != nullptr);
    FUZZ_CHECK(s.track_ends[t] == start + k->track_bytes[t]);
    // The end is exclusive, so a track with no data left must have a null cursor, not one standing
    // at its end.
    FUZZ_CHECK(cursor >= start && cursor < s.track_ends[t]);
    // Every byte the player may look at: the sanitizer sees a read past the
    // buffer even where the value does not matter.
    const track_event event = decode_event(cursor, s.track_ends[t]);
    // volatile keeps the reads below from being optimized away.
    volatile unsigned sum = event.note;
    for (std::size_t i = 0; i < event.effect_pairs; ++i)
      sum = sum + event.effects[2 * i] + event.effects[2 * i + 1];
  }
}

}  // namespace nuv
