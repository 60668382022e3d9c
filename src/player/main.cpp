// rivuvud: plays NUV 1.0 modules named on the command line, one after
// another, each until a key is pressed. The program's driver and song are
// wired here to the Linux console, keyboard, files and real-time timer tick;
// the FM ports have nothing behind them yet, so it plays silently.
#include <unistd.h>

#include "driver/globals.h"
#include "platform/abnormal_stop.h"
#include "platform/io_ports.h"
#include "platform/linux/exit_guard.h"
#include "platform/linux/stdin_keyboard.h"
#include "platform/linux/stdio_files.h"
#include "platform/linux/stdout_console.h"
#include "platform/linux/terminal_guard.h"
#include "platform/linux/tick_thread.h"
#include "platform/linux/timer_ports.h"
#include "player/player.h"

int main(int argc, char** argv) {
  exit_guard& guard = exit_guard::instance();
  guard.watch_signals();
  before_abnormal_stop = &exit_guard::run_cleanups_before_abnormal_stop;

  // Cleanups run newest first: the tick stops before the terminal is put back.
  terminal_guard terminal(STDIN_FILENO);
  guard.add_cleanup([](void* t) { static_cast<terminal_guard*>(t)->restore_for_exit(); },
                    &terminal);

  null_ports sound_card;
  timer_ports ports(sound_card);
  shared_tick_vector vector;
  tick_mutex lock;
  music.connect(ports, vector);
  tick_thread ticks(vector, lock, ports);
  guard.add_cleanup([](void* t) { static_cast<tick_thread*>(t)->stop(); }, &ticks);
  ticks.start();

  stdout_console out(STDOUT_FILENO);
  stdin_keyboard keys(STDIN_FILENO, terminal);
  stdio_file_opener files;
  const int status = run_player(argc, argv, player_io{out, keys, files, lock}, music, song_obj);

  guard.run_cleanups();
  before_abnormal_stop = nullptr;
  return status;
}
