// The handler only records the signal: all that a long job needs is to see
// the request at its next block.
#include "platform/linux/stop_signals.h"

#include <signal.h>

#include <array>
#include <cstdio>

namespace nuv {

namespace {

// A caught signal leaves its number and then a flag in two atomics; the job polls the flag, and
// end_by_stop_signal later reads the number to raise that signal again with its default action.
constexpr std::array<int, 3> k_stop_signals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> g_requested{false};
std::atomic<int> g_signal{0};

extern "C" void note_stop(int signal_number) {
  int none = 0;
  g_signal.compare_exchange_strong(none, signal_number);
  // Set after the number, so whoever sees the request also finds a nonzero stop_signal().
  g_requested.store(true);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = &note_stop;
  ::sigemptyset(&action.sa_mask);
  // Interrupted blocking reads and writes resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int s : k_stop_signals) {
    struct sigaction old {};
    ::sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

const std::atomic<bool>& stop_requested() {
  return g_requested;
}

int stop_signal() {
  return g_signal.load();
}

int end_by_stop_signal() {
  const int signal_number = g_signal.load();
  std::fflush(nullptr);
  if (signal_number == 0) return 0;
  ::signal(signal_number, SIG_DFL);
  // The signal is unblocked first, since raising a blocked one would only leave it pending.
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal_number);
  return 128 + signal_number;
}

}  // namespace nuv
