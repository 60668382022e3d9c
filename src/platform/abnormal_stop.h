// The one internal check of the player: an assertion that stops the program
// at once. Whatever must not outlive the program (the tick, the terminal's raw
// mode, the audio device) registers a cleanup that runs first.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace nuv {

// Set by the program's main; called once before the message is printed.
inline void (*before_abnormal_stop)() = nullptr;

[[noreturn]] inline void assertion_stop(const char* expression, const char* file, int line) {
  if (before_abnormal_stop != nullptr) {
    auto cleanup = before_abnormal_stop;
    before_abnormal_stop = nullptr;
    cleanup();
  }
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", expression, file, line);
  std::fputs("Abnormal program termination\n", stderr);
  std::fflush(stderr);
  std::_Exit(3);
}

}  // namespace nuv
