// The timer tick in real time: a thread that calls the handler of the tick
// vector 1193182 / divisor times per second, one tick at a time, each with
// the tick lock held, so that the foreground can keep it out while it works
// on the song or the chip.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/linux/timer_ports.h"
#include "platform/tick_lock.h"
#include "platform/tick_vector.h"

// The tick lock as a mutex, which also knows whether the calling thread holds it.
class tick_mutex final : public tick_lock {
 public:
  void lock() override;
  void unlock() override;
  // Waits at most `limit` for the lock; true if it is held now.
  bool try_lock_for(std::chrono::milliseconds limit);
  bool held_by_this_thread() const;

 private:
  std::timed_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Vector 0x1C, safe to read and replace from any thread. At start-up it holds
// a handler that does nothing, as the machine's own does.
class shared_tick_vector final : public tick_vector {
 public:
  tick_handler current_handler() override;
  void set_handler(tick_handler handler) override;

 private:
  static void idle(void*) {}

  std::mutex mutex_;
  tick_handler handler_{&shared_tick_vector::idle, nullptr};
};

// When the timer's ticks fall due on a steady clock. The time of a tick is
// counted in whole input clocks from a base, so that rounding never adds up
// and the rate does not drift, whatever divisors come one after another.
class tick_schedule {
 public:
  using clock = std::chrono::steady_clock;

  explicit tick_schedule(clock::time_point start);

  // The next tick falls due `divisor` input clocks after the current one.
  void advance(std::uint32_t divisor);
  clock::time_point deadline() const;
  // Counts afresh from `now`, as if the current tick fell due then.
  void restart(clock::time_point now);

 private:
  clock::time_point base_;   // time of input clock 0 of the count
  std::uint64_t clocks_ = 0;  // input clocks from base_ to the current tick
};

class tick_thread {
 public:
  // A tick later than this is not caught up with tick by tick: after a
  // machine's suspend or a long stall the schedule starts afresh.
  static constexpr std::chrono::milliseconds k_catch_up_limit{200};
  // While the foreground holds the tick lock (a load stuck on a slow pipe),
  // the thread looks this often whether it is to stop, so that a stop from
  // a third thread (a signal's cleanup) never waits on the foreground.
  static constexpr std::chrono::milliseconds k_stop_poll{10};

  tick_thread(tick_vector& vector, tick_mutex& lock, const timer_ports& timer);
  tick_thread(const tick_thread&) = delete;
  tick_thread& operator=(const tick_thread&) = delete;
  ~tick_thread();

  // Starts the ticks; the first falls due one period after this call.
  // False if no thread could be made.
  bool start();
  // Ends the ticks: when it returns no tick runs any more, and none will.
  // Safe from any thread, any number of times. Called from a thread that
  // holds the tick lock, it cannot wait for the thread to end, but no tick
  // starts after it.
  void stop();

  // Ticks delivered so far.
  std::uint64_t tick_count() const { return ticks_.load(std::memory_order_relaxed); }

 private:
  void run();

  tick_vector& vector_;
  tick_mutex& lock_;
  const timer_ports& timer_;

  std::mutex wait_mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;         // under wait_mutex_
  std::atomic<bool> stopping_{false};   // checked with the tick lock held
  std::atomic<std::uint64_t> ticks_{0};
  std::mutex join_mutex_;
  std::thread thread_;
};
