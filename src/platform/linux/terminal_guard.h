// The terminal behind the key wait: switched to single raw keys for the wait
// and put back after it, put back while the program is stopped (Ctrl-Z, or
// SIGSTOP) and switched again when it continues, and put back for good on
// the way out of the program.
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

  // Before the program stops itself (SIGTSTP): the settings found on entry
  // are put back, so that the shell gets its terminal as it left it; the
  // wait stays in key mode. Safe to call from any thread.
  void before_stop();
  // After the program continues (SIGCONT), from our own stop or another's
  // (SIGSTOP): while a wait is in key mode and the program is in the
  // terminal's foreground, key mode is switched on again over the settings
  // the terminal has now (the shell may have put back its own while we were
  // stopped), which are the ones restored after the wait. In the background
  // nothing is touched: the wait's read then stops the program until `fg`,
  // which continues it again. Safe to call from any thread.
  void after_continue();

 private:
  std::mutex mutex_;
  int fd_;
  bool is_terminal_;
  bool in_key_mode_ = false;  // a wait is on: key mode is what the terminal should be in
  bool closed_ = false;
  termios saved_{};  // the settings found when key mode was entered
};

}  // namespace nuv
