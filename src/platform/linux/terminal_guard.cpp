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
  termios raw = found;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
  raw.c_cc[VMIN] = 1;   // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;  // and waits for it as long as it takes
  if (!set_terminal(fd_, raw)) return false;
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

}  // namespace nuv
