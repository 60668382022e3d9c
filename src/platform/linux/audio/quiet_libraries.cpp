// No-op log sinks for SDL and ALSA, and the stderr guard.
#include "platform/linux/audio/quiet_libraries.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

void drop_sdl_log(void*, int, SDL_LogPriority, const char*) {}

// ALSA's handler is variadic; its messages (card probing, underruns) are
// meant for developers, not for a player's user.
void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void silence_audio_library_logs() {
  SDL_LogSetOutputFunction(&drop_sdl_log, nullptr);
  snd_lib_error_set_handler(&drop_alsa_error);
}

stderr_muffle::stderr_muffle() {
  std::fflush(stderr);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  saved_fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_fd_ >= 0) ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

stderr_muffle::~stderr_muffle() {
  if (saved_fd_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
}
