// Exclusion between the foreground and the tick: while the foreground holds
// the lock no tick runs, and a tick that has started finishes before the
// lock is granted. An interrupt has this by nature; a thread or an audio
// callback needs it made.
#pragma once

namespace nuv {

class tick_lock {
 public:
  virtual void lock() = 0;
  virtual void unlock() = 0;

 protected:
  ~tick_lock() = default;
};

// For single-threaded runs (tests, traces, renders): nothing to exclude.
class no_tick_lock final : public tick_lock {
 public:
  void lock() override {}
  void unlock() override {}
};

}  // namespace nuv
