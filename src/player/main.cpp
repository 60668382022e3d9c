// rivuvud: plays NUV 1.0 modules named on the command line, one after
// another, each until a key is pressed. The program's driver and song are
// wired here to the Linux console, keyboard and files, and to the emulated
// machine (timer and sound card) whose frames go to the audio device; the
// timer ticks run from the audio clock, or in real time when nothing can be
// heard.
#include <unistd.h>

#include <cstdio>

#include "driver/globals.h"
#include "hw/machine_clock.h"
#include "platform/abnormal_stop.h"
#include "platform/linux/audio/audio_output.h"
#include "platform/linux/exit_guard.h"
#include "platform/linux/standard_streams.h"
#include "platform/linux/stdin_keyboard.h"
#include "platform/linux/stdio_files.h"
#include "platform/linux/stdout_console.h"
#include "platform/linux/terminal_guard.h"
#include "player/player.h"

using namespace nuv;

namespace {

// The machine lives for the whole run, so its chips keep their state from
// one song to the next, as the driver's shadows expect.
machine_clock machine;

void report_no_sound(const char* reason, void*) {
  std::fprintf(stderr, "rivuvud: no sound (%s); playing on silently\n", reason);
  std::fflush(stderr);
}

void select_card(std::int16_t card_type, void* context) {
  static_cast<machine_clock*>(context)->select_card_type(card_type);
}

void start_sound(void* context) {
  static_cast<audio_output*>(context)->start();
}

}  // namespace

int main(int argc, char** argv) {
  open_missing_standard_streams();
  exit_guard& guard = exit_guard::instance();
  guard.watch_signals();
  before_abnormal_stop = &exit_guard::run_cleanups_before_abnormal_stop;

  // Cleanups run newest first: the sound (and with it the tick) stops before
  // the terminal is put back.
  terminal_guard terminal(STDIN_FILENO);
  guard.add_cleanup([](void* t) { static_cast<terminal_guard*>(t)->restore_for_exit(); },
                    &terminal);
  // Ctrl-Z and `fg` (or SIGSTOP and SIGCONT): the shell gets its line mode
  // while we are stopped, and the wait its key mode back when we go on. The
  // sound goes on by itself: the device asks for frames again.
  guard.add_stop_actions([](void* t) { static_cast<terminal_guard*>(t)->before_stop(); },
                         [](void* t) { static_cast<terminal_guard*>(t)->after_continue(); },
                         &terminal);

  music.connect(machine, machine);
  audio_output_options options;
  options.report = &report_no_sound;
  audio_output audio(machine, options);
  guard.add_cleanup([](void* a) { static_cast<audio_output*>(a)->stop(); }, &audio);
  // With no file named the program only prints its syntax line: no device
  // is opened and the timer is never touched.
  if (argc > 1) machine.run_free();

  stdout_console out(STDOUT_FILENO);
  stdin_keyboard keys(STDIN_FILENO, terminal);
  stdio_file_opener files;
  player_io io{out, keys, files, audio};
  io.select_card = &select_card;
  io.select_card_context = &machine;
  // The banner first: a sound server that has hung holds the device's
  // opening for up to two seconds.
  io.start_sound = &start_sound;
  io.start_sound_context = &audio;
  const int status = run_player(argc, argv, io, music, song_obj);

  guard.run_cleanups();
  before_abnormal_stop = nullptr;
  return status;
}
