// Keeps the audio libraries' own diagnostics off the program's stderr: SDL's
// log, ALSA's error handler, and whatever the sound backends that SDL probes
// while it opens a device write straight to file descriptor 2.
#pragma once

namespace nuv {

// Routes SDL's log and ALSA's error reports to nowhere. Idempotent.
void silence_audio_library_logs();

// While alive, file descriptor 2 points at /dev/null. Some backends (the
// JACK and PulseAudio client libraries among them) print while SDL probes
// them and offer no switch that reaches through SDL; opening the device under
// this guard keeps them quiet. Guards on several threads share one
// redirection, which ends with the last of them.
class stderr_muffle {
 public:
  stderr_muffle();
  ~stderr_muffle();
  stderr_muffle(const stderr_muffle&) = delete;
  stderr_muffle& operator=(const stderr_muffle&) = delete;
};

// While alive, file descriptor 2 is the program's own stderr again, even
// while a muffle is held on another thread (a device open stuck on a sound
// server that does not answer): for the program's own messages. Muffles
// made or ended meanwhile wait for it.
class stderr_unmuffled {
 public:
  stderr_unmuffled();
  ~stderr_unmuffled();
  stderr_unmuffled(const stderr_unmuffled&) = delete;
  stderr_unmuffled& operator=(const stderr_unmuffled&) = delete;
};

}  // namespace nuv
