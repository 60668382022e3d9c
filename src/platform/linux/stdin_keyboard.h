// The key wait on a file descriptor, normally standard input. On a terminal
// it reads one key press without echo; otherwise one byte of the input, and
// once the input has ended every wait ends at once.
#pragma once
#include "platform/console.h"
#include "platform/linux/terminal_guard.h"

namespace nuv {

class stdin_keyboard final : public keyboard {
 public:
  // terminal guards fd; it switches the terminal for each wait.
  stdin_keyboard(int fd, terminal_guard& terminal);

  void wait_key() override;

  bool at_end() const { return at_end_; }

 private:
  int fd_;
  terminal_guard& terminal_;
  bool at_end_ = false;  // the input has ended or failed: nothing more to wait for
};

}  // namespace nuv
