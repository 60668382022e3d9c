// One read(2) of one byte per wait: a key that sends several bytes ends this
// wait with its first byte, and its other bytes end the following waits.
#include "platform/linux/stdin_keyboard.h"

#include <unistd.h>

#include <cerrno>

namespace nuv {

stdin_keyboard::stdin_keyboard(int fd, terminal_guard& terminal) : fd_(fd), terminal_(terminal) {}

void stdin_keyboard::wait_key() {
  if (at_end_) return;
  terminal_.enter_key_mode();
  unsigned char key = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, &key, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    at_end_ = true;  // end of input, a hung-up terminal, or no input at all
    break;
  }
  terminal_.leave_key_mode();
}

}  // namespace nuv
