// The ways out of the program. Whatever must not outlive the program (the
// timer tick, the terminal's key mode, the audio device) registers a cleanup;
// the cleanups run once, on the first way out that comes: the normal end, a
// terminating signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE) or the assertion stop.
// And the ways the program is stopped and continued (SIGTSTP, SIGSTOP,
// SIGCONT), for what must be put back while the shell has the terminal.
#pragma once
#include <array>
#include <cstddef>
#include <mutex>

namespace nuv {

class exit_guard {
 public:
  using cleanup_action = void (*)(void* context);

  // There is one per process, as there is one set of signal dispositions.
  static exit_guard& instance();

  // Cleanups run in the reverse order of registration. Returns false when
  // all k_max_cleanups places are taken.
  bool add_cleanup(cleanup_action action, void* context);

  // `before_stop` runs when SIGTSTP asks the program to stop, before it
  // stops; `after_continue` whenever it continues (SIGCONT), whoever stopped
  // it. Both run on the signal watcher's thread. Returns false when all
  // k_max_stop_actions places are taken.
  bool add_stop_actions(cleanup_action before_stop, cleanup_action after_continue, void* context);

  // Runs every registered cleanup once and forgets it. When a signal is
  // already ending the program, a caller other than the signal watcher does
  // not return: it waits for the signal to take the process down.
  void run_cleanups();

  // From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE run the cleanups on a
  // watcher thread, then end the process by that same signal, so that the
  // parent sees how the program ended; SIGTSTP runs the stop actions' first
  // halves and then stops the process (by SIGSTOP, which nothing can catch),
  // and SIGCONT runs their second halves. Idempotent. Returns false if the
  // watcher cannot be set up (the signals then keep their default action).
  bool watch_signals();

  // For before_abnormal_stop (platform/abnormal_stop.h).
  static void run_cleanups_before_abnormal_stop();

  static constexpr std::size_t k_max_cleanups = 8;
  static constexpr std::size_t k_max_stop_actions = 4;

 private:
  exit_guard() = default;
  [[noreturn]] void end_by_signal(int signal_number);
  void stop_for_terminal();
  void continue_after_stop();
  static void watch_loop(int read_fd);

  struct entry {
    cleanup_action action = nullptr;
    void* context = nullptr;
  };

  std::recursive_mutex mutex_;
  std::array<entry, k_max_cleanups> cleanups_{};
  std::size_t cleanup_count_ = 0;
  struct stop_entry {
    cleanup_action before_stop = nullptr;
    cleanup_action after_continue = nullptr;
    void* context = nullptr;
  };
  std::array<stop_entry, k_max_stop_actions> stop_actions_{};
  std::size_t stop_action_count_ = 0;
  bool watching_ = false;
};

}  // namespace nuv
