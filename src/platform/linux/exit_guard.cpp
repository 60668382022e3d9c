// Signals are caught by a handler that only writes the signal's number into a
// pipe (all it may safely do); a thread of its own reads the pipe and does the
// real work: stopping threads, restoring the terminal, ending the process.
#include "platform/linux/exit_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace nuv {

namespace {

constexpr std::array<int, 4> k_ending_signals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// The terminal's suspend (Ctrl-Z where the terminal sends it, or kill -TSTP)
// and the continue after any stop.
constexpr std::array<int, 2> k_stop_signals = {SIGTSTP, SIGCONT};

int g_signal_write_fd = -1;
std::atomic<bool> g_ending_by_signal{false};
std::atomic<std::thread::id> g_watcher_id{};

extern "C" void note_signal(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // The write end never blocks: if the pipe were ever full, a signal is
  // already waiting to be handled and this one may go.
  [[maybe_unused]] const ssize_t n = ::write(g_signal_write_fd, &byte, 1);
  errno = saved_errno;
}

}  // namespace

exit_guard& exit_guard::instance() {
  static exit_guard guard;
  return guard;
}

bool exit_guard::add_cleanup(cleanup_action action, void* context) {
  std::lock_guard hold(mutex_);
  if (cleanup_count_ == cleanups_.size()) return false;
  cleanups_[cleanup_count_++] = entry{action, context};
  return true;
}

bool exit_guard::add_stop_actions(cleanup_action before_stop, cleanup_action after_continue,
                                  void* context) {
  std::lock_guard hold(mutex_);
  if (stop_action_count_ == stop_actions_.size()) return false;
  stop_actions_[stop_action_count_++] = stop_entry{before_stop, after_continue, context};
  return true;
}

void exit_guard::run_cleanups() {
  {
    std::lock_guard hold(mutex_);
    while (cleanup_count_ > 0) {
      // Forgotten before it runs, so that a way out taken inside a cleanup
      // does not run it a second time.
      const entry e = cleanups_[--cleanup_count_];
      e.action(e.context);
    }
  }
  if (g_ending_by_signal.load() && std::this_thread::get_id() != g_watcher_id.load()) {
    for (;;) ::pause();
  }
}

void exit_guard::run_cleanups_before_abnormal_stop() {
  instance().run_cleanups();
}

bool exit_guard::watch_signals() {
  std::lock_guard hold(mutex_);
  if (watching_) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  g_signal_write_fd = fds[1];

  // The watcher starts with every signal blocked, so that the handler always
  // runs on some other thread and the watcher is never interrupted.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread(&exit_guard::watch_loop, fds[0]).detach();
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(fds[0]);
    ::close(fds[1]);
    g_signal_write_fd = -1;
    return false;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  struct sigaction action {};
  action.sa_handler = &note_signal;
  ::sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int s : k_ending_signals) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    // A signal that the parent set to be ignored stays ignored (as nohup
    // does for SIGHUP), except SIGPIPE, whose write error we would not notice.
    if (old.sa_handler == SIG_IGN && s != SIGPIPE) continue;
    ::sigaction(s, &action, nullptr);
  }
  for (const int s : k_stop_signals) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    // A shell without job control may have us ignore SIGTSTP: we are not to stop.
    if (old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
  watching_ = true;
  return true;
}

void exit_guard::watch_loop(int read_fd) {
  g_watcher_id.store(std::this_thread::get_id());
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(read_fd, &byte, 1);
    if (n == 1 && byte == SIGTSTP) {
      instance().stop_for_terminal();
    } else if (n == 1 && byte == SIGCONT) {
      instance().continue_after_stop();
    } else if (n == 1) {
      instance().end_by_signal(byte);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

void exit_guard::stop_for_terminal() {
  {
    std::lock_guard hold(mutex_);
    // Newest first, as the cleanups: the terminal is put back last.
    for (std::size_t i = stop_action_count_; i-- > 0;) {
      const stop_entry& e = stop_actions_[i];
      if (e.before_stop != nullptr) e.before_stop(e.context);
    }
  }
  // The stop the terminal asked for. SIGSTOP cannot be caught, so it stops
  // the process at once; the shell sees its job stopped just the same.
  ::kill(::getpid(), SIGSTOP);
}

void exit_guard::continue_after_stop() {
  std::lock_guard hold(mutex_);
  for (std::size_t i = 0; i < stop_action_count_; ++i) {
    const stop_entry& e = stop_actions_[i];
    if (e.after_continue != nullptr) e.after_continue(e.context);
  }
}

void exit_guard::end_by_signal(int signal_number) {
  g_ending_by_signal.store(true);
  run_cleanups();
  // The same signal again, now with its default action: the process ends the
  // way the sender meant, and the parent sees it in the exit status.
  ::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace nuv
