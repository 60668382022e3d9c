// Plays modules through the audio device the way the player does (the
// machine's clock in the device callback, the foreground under the device's
// lock), until a byte arrives on stdin or stdin ends. Stands in for the
// player in the sound tests, and reports what the clock did.
//
//   sound_play_probe [--stats] [--silent] FILE...
//
// stdout: "FILE: loading...playing...done." per file, as the player prints
// it; with --stats a last line "ticks T frames F device D silent S".
// stderr: one line if no sound can be heard, nothing else.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_machine.h"
#include "platform/linux/audio/audio_output.h"

using namespace nuv;

namespace {

void report_no_sound(const char* reason, void*) {
  std::fprintf(stderr, "sound_play_probe: no sound (%s); playing on silently\n", reason);
  std::fflush(stderr);
}

// One byte from stdin; returns at once at the end of input.
void wait_key() {
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) < 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool stats = false;
  bool silent = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (std::strcmp(argv[i], "--silent") == 0) {
      silent = true;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fputs("usage: sound_play_probe [--stats] [--silent] FILE...\n", stderr);
    return 2;
  }

  auto m = std::make_unique<module_machine>();
  audio_output_options options;
  options.app_name = "sound_play_probe";
  options.silent = silent;
  options.report = &report_no_sound;
  audio_output audio(m->machine, options);
  // The timer runs from power-on; the driver's hook goes in once frames flow.
  m->machine.run_free();
  if (!audio.start()) return 1;
  audio.lock();
  m->music.wedge_player();
  m->music.reset_card();
  audio.unlock();

  for (const auto& name : files) {
    std::printf("%s: loading...", name.c_str());
    std::fflush(stdout);
    const auto bytes = read_file_bytes(name);
    if (!m->load_and_play(bytes, audio)) {
      std::printf("not a NUV 1.0 module.\n");
      continue;
    }
    std::printf("playing...");
    std::fflush(stdout);
    wait_key();
    m->stop(audio);
    std::printf("done.\n");
    std::fflush(stdout);
  }

  audio.lock();
  m->music.remove_player();
  const std::uint64_t ticks = m->machine.ticks_done();
  const std::uint64_t frames = m->machine.frames_done();
  audio.unlock();
  audio.stop();
  if (stats) {
    std::printf("ticks %llu frames %llu device %llu silent %llu\n",
                static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(audio.device_frames()),
                static_cast<unsigned long long>(audio.silent_frames()));
  }
  return 0;
}
