// No-op log sinks for SDL and ALSA, and the stderr guards.
#include "platform/linux/audio/quiet_libraries.h"

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace nuv {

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

namespace {

// The one redirection of fd 2 that all muffles share.
std::mutex g_muffle_mutex;
int g_muffles = 0;        // muffles alive
int g_saved_stderr = -1;  // the program's stderr while muffled

void point_stderr_at_null() {
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

}  // namespace

stderr_muffle::stderr_muffle() {
  std::lock_guard<std::mutex> hold(g_muffle_mutex);
  if (g_muffles++ > 0) return;
  std::fflush(stderr);
  g_saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (g_saved_stderr >= 0) point_stderr_at_null();
}

stderr_muffle::~stderr_muffle() {
  std::lock_guard<std::mutex> hold(g_muffle_mutex);
  if (--g_muffles > 0 || g_saved_stderr < 0) return;
  std::fflush(stderr);
  ::dup2(g_saved_stderr, STDERR_FILENO);
  ::close(g_saved_stderr);
  g_saved_stderr = -1;
}

stderr_unmuffled::stderr_unmuffled() {
  g_muffle_mutex.lock();
  if (g_saved_stderr >= 0) ::dup2(g_saved_stderr, STDERR_FILENO);
}

stderr_unmuffled::~stderr_unmuffled() {
  if (g_saved_stderr >= 0) {
    std::fflush(stderr);
    point_stderr_at_null();
  }
  g_muffle_mutex.unlock();
}

}  // namespace nuv
