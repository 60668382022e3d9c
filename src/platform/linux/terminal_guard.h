// The terminal behind the key wait: switched to single raw keys for the wait
// and put back after it, and put back for good on the way out of the program.
#pragma once
#include <termios.h>

#include <mutex>

namespace nuv {

class terminal_guard {
 public:
  // fd is the keyboard's descriptor; when it is no terminal the guard does nothing.
  explicit terminal_guard(int fd);
  terminal_guard(const terminal_guard&) = delete;
  terminal_guard& operator=(const terminal_guard&) = delete;
  ~terminal_guard();

  bool is_terminal() const { return is_terminal_; }

  // One key at a time, as typed: no echo, no line editing, no signal keys
  // (Ctrl-C and Ctrl-Z arrive as characters), no flow control (Ctrl-S, Ctrl-Q).
  // False when the terminal is not switched (no terminal, or the program is
  // on its way out).
  bool enter_key_mode();
  // Back to the settings found on entry. Keys typed but not yet read stay
  // queued for the next wait.
  void leave_key_mode();
  // The settings put back for the last time; key mode cannot be entered again.
  // Safe to call from any thread, any number of times.
  void restore_for_exit();

 private:
  std::mutex mutex_;
  int fd_;
  bool is_terminal_;
  bool in_key_mode_ = false;
  bool closed_ = false;
  termios saved_{};  // the settings found when key mode was entered
};

}  // namespace nuv
