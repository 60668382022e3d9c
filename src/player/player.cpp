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
#include "engine/player_steps.h"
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
  bool loaded = false;
  {
    std::lock_guard hold(io.tick);
    loaded = load_song(song_obj, *file);
  }
  file.reset();  // closed before anything plays
  if (!loaded) {
    io.out.write_text(k_not_a_module);
    return;
  }
  io.out.write_text(k_playing);
  {
    std::lock_guard hold(io.tick);
    start_song(music, song_obj, {io.select_card, io.select_card_context});
  }
  io.keys.wait_key();
  {
    std::lock_guard hold(io.tick);
    stop_song(music);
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
    hook_timer_and_reset(music);
  }
  for (int i = 1; i < argc; ++i) {
    play_file(argv[i], io, music, song_obj);
    io.out.end_line();
  }
  {
    std::lock_guard hold(io.tick);
    unhook_timer(music);
  }
  return 0;
}

}  // namespace nuv
