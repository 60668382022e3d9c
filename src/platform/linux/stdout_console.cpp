// Console output through write(2): no stdio buffer stands between the player
// and the terminal, so what has been flushed is on the screen.
#include "platform/linux/stdout_console.h"

#include <unistd.h>

#include <cerrno>

namespace nuv {

stdout_console::stdout_console(int fd) : fd_(fd), is_terminal_(::isatty(fd) == 1) {}

stdout_console::~stdout_console() {
  flush();
}

void stdout_console::write_text(std::string_view text) {
  pending_.append(text);
  if (is_terminal_) flush();
}

void stdout_console::end_line() {
  pending_.push_back('\n');
  flush();
}

void stdout_console::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Nobody is reading any more (a closed pipe, a full disk): the text is
      // dropped. A closed pipe also raises SIGPIPE, which ends the program.
      break;
    }
  }
  pending_.clear();
}

}  // namespace nuv
