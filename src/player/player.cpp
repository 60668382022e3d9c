// The module loop. The tick is hooked for the whole loop and runs on its own;
// every call into the song or the driver is made with the tick lock held, so
// that no tick runs while a module loads or the chip is reset or set up, and
// when stop_playing returns no tick is part-way through a line. The key wait
// is made without the lock: that is when the song plays.
#include "player/player.h"

#include <cstdint>
#include <memory>
#include <mutex>

#include "driver/music_driver.h"
#include "song/song.h"

namespace nuv {

namespace {

void print_line(console& out, std::string_view text) {
  out.write_text(text);
  out.end_line();
}

// One file's turn: its name, then what became of it, on one line.
void play_file(const char* name, player_io& io, music_driver& music, song& song_obj) {
  io.out.write_text(name);
  io.out.write_text(": ");
  std::unique_ptr<file_reader> file = io.files.open_for_reading(name);
  if (file == nullptr) {
    io.out.write_text(k_cannot_open);
    return;
  }
  io.out.write_text(k_loading);
  std::uint16_t loaded = 0;
  {
    std::lock_guard hold(io.tick);
    loaded = song_obj.load_nuv(*file);
  }
  file.reset();  // closed before anything plays
  if (loaded == 0) {
    io.out.write_text(k_not_a_module);
    return;
  }
  io.out.write_text(k_playing);
  {
    // Set up after the load: it writes the new song's card type and 0xBD value.
    std::lock_guard hold(io.tick);
    if (io.select_card != nullptr) io.select_card(song_obj.card_type, io.select_card_context);
    music.set_up_card();
    music.start_playing();
  }
  io.keys.wait_key();
  {
    std::lock_guard hold(io.tick);
    music.stop_playing();
    // Still the card type of the song that has just played, so the reset
    // reaches every chip it used.
    music.reset_card();
  }
  io.out.write_text(k_done);
}

}  // namespace

int run_player(int argc, const char* const* argv, player_io io, music_driver& music,
               song& song_obj) {
  print_line(io.out, k_banner);
  print_line(io.out, k_credit);
  if (argc <= 1) {
    // Neither the timer nor the chip is touched.
    print_line(io.out, k_syntax);
    return 0;
  }
  io.out.end_line();
  print_line(io.out, k_press_any_key);
  io.out.end_line();
  if (io.start_sound != nullptr) io.start_sound(io.start_sound_context);

  {
    // The timer starts at the empty song's tempo; the reset acts on its card type 0.
    std::lock_guard hold(io.tick);
    music.wedge_player();
    music.reset_card();
  }
  for (int i = 1; i < argc; ++i) {
    play_file(argv[i], io, music, song_obj);
    io.out.end_line();
  }
  {
    std::lock_guard hold(io.tick);
    music.remove_player();
  }
  return 0;
}

}  // namespace nuv
