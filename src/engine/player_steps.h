// The player's steps around each song, in the order the player takes them:
// the timer hooked and the chip reset once, then for each module its load,
// the card put in and the chip set up, playback, and the stop and reset;
// the timer unhooked at the end. The engine opens a song through them and
// the live front end takes them one by one around its key waits.
#pragma once
#include <cstdint>

#include "driver/music_driver.h"
#include "platform/file_reader.h"
#include "song/song.h"

namespace nuv {

// Puts in the sound hardware that a module names (the emulated card), before
// the chip is set up for it.
struct card_selector {
  void (*select)(std::int16_t card_type, void* context) = nullptr;
  void* context = nullptr;
  void operator()(std::int16_t card_type) const {
    if (select != nullptr) select(card_type, context);
  }
};

// The timer at the tempo of the song in memory, and the chip reset for its
// card type (before any module loads: the empty song's 130 and type 0).
inline void hook_timer_and_reset(music_driver& music) {
  music.wedge_player();
  music.reset_card();
}

// True when the file is a module; the song is then the new one.
inline bool load_song(song& song_obj, file_reader& file) {
  return song_obj.load_nuv(file) == 1;
}

// After the load, since it writes the new song's card type and 0xBD value.
inline void start_song(music_driver& music, const song& song_obj, card_selector card) {
  card(song_obj.card_type);
  music.set_up_card();
  music.start_playing();
}

// Still with the card type of the song that has just played, so the reset
// reaches every chip it used.
inline void stop_song(music_driver& music) {
  music.stop_playing();
  music.reset_card();
}

inline void unhook_timer(music_driver& music) {
  music.remove_player();
}

}  // namespace nuv
