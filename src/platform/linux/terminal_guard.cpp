// Terminal line settings through termios.
#include "platform/linux/terminal_guard.h"

#include <unistd.h>

#include <cerrno>

namespace nuv {

namespace {

// TCSANOW rather than TCSAFLUSH: the bytes of a key that sends several (a
// function or cursor key) must survive the switch, one for each later wait.
bool set_terminal(int fd, const termios& settings) {
  while (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// One key at a time, as typed (see enter_key_mode), over `found`.
termios key_mode_of(const termios& found) {
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;  // and waits for it as long as it takes
  return raw;
}

bool is_key_mode(const termios& settings) {
  const termios wanted = key_mode_of(settings);
  return settings.c_lflag == wanted.c_lflag && settings.c_iflag == wanted.c_iflag &&
         settings.c_cc[VMIN] == wanted.c_cc[VMIN] && settings.c_cc[VTIME] == wanted.c_cc[VTIME];
}

}  // namespace

terminal_guard::terminal_guard(int fd) : fd_(fd), is_terminal_(::isatty(fd) == 1) {}

terminal_guard::~terminal_guard() {
  restore_for_exit();
}

bool terminal_guard::enter_key_mode() {
  std::lock_guard hold(mutex_);
  if (!is_terminal_ || closed_) return false;
  if (in_key_mode_) return true;
  termios found{};
  if (::tcgetattr(fd_, &found) != 0) return false;
  if (!set_terminal(fd_, key_mode_of(found))) return false;
  saved_ = found;
  in_key_mode_ = true;
  return true;
}

void terminal_guard::leave_key_mode() {
  std::lock_guard hold(mutex_);
  if (!in_key_mode_) return;
  set_terminal(fd_, saved_);
  in_key_mode_ = false;
}

void terminal_guard::restore_for_exit() {
  std::lock_guard hold(mutex_);
  closed_ = true;
  if (!in_key_mode_) return;
  set_terminal(fd_, saved_);
  in_key_mode_ = false;
}

void terminal_guard::before_stop() {
  std::lock_guard hold(mutex_);
  if (!in_key_mode_ || closed_) return;
  set_terminal(fd_, saved_);
}

void terminal_guard::after_continue() {
  std::lock_guard hold(mutex_);
  if (!in_key_mode_ || closed_) return;
  // From the background a change of the terminal's settings would act on
  // the shell's line (this thread blocks SIGTTOU, so nothing would stop it).
  if (::tcgetpgrp(fd_) != ::getpgrp()) return;
  termios found{};
  if (::tcgetattr(fd_, &found) != 0) return;
  // A continue without a stop in between finds key mode still on, and the
  // settings to put back stay as they were.
  if (is_key_mode(found)) return;
  if (set_terminal(fd_, key_mode_of(found))) saved_ = found;
}

}  // namespace nuv
