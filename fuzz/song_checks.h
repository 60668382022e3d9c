// Checks on a song that the fuzz targets share: a cursor_events that watches
// the forbid/permit brackets, and the shape every loaded song must have.
#pragma once
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "song/cursor_events.h"
#include "song/song.h"

namespace nuv {

// Counts the cursor's brackets: they nest at most twice (a block jump inside
// a position jump) and are always closed again.
class bracket_watch final : public cursor_events {
 public:
  void start_playing() override {}
  void stop_playing() override {}
  void forbid_playing() override {
    ++depth;
    FUZZ_CHECK(depth <= 2);
  }
  void permit_playing() override {
    FUZZ_CHECK(depth > 0);
    --depth;
  }
  void reset_accumulated_ticks() override {}

  int depth = 0;
};

// The counts within the arrays, a block in every used slot, tracks above the
// last one empty, and a length for every track that has data.
void check_song_shape(const song& s);
// The cursor on a line that exists, every track cursor inside its track's
// data (or null), and the event under each cursor read to its last byte.
void check_cursor(const song& s);

}  // namespace nuv
