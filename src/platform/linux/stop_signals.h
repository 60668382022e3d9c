// SIGINT, SIGTERM and SIGHUP as a request to stop, for programs that write
// files: the work looks at the request between blocks, removes what it has
// not finished, and then ends the process by the same signal, so that the
// parent sees how it ended (a shell reports 128 + the signal's number).
#pragma once
#include <atomic>

namespace nuv {

// From now on each of the three signals only sets the request; one that the
// parent set to be ignored (as nohup does for SIGHUP) stays ignored.
// Idempotent.
void catch_stop_signals();

// Set once one of the signals has come.
const std::atomic<bool>& stop_requested();

// The first signal that came; 0 while none has.
int stop_signal();

// Ends the process by stop_signal() with that signal's default action, after
// flushing stdio. Returns 128 + the signal's number only if the process is
// somehow still alive, for the caller to exit with.
int end_by_stop_signal();

}  // namespace nuv
