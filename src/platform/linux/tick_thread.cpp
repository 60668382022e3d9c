// The tick thread sleeps until each tick's absolute deadline, takes the tick
// lock, calls the handler installed in the vector and reads the divisor that
// the handler may have reprogrammed, which sets the time of the next tick.
#include "platform/linux/tick_thread.h"

#include <pthread.h>
#include <signal.h>

#include "hw/pit.h"

void tick_mutex::lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool tick_mutex::try_lock_for(std::chrono::milliseconds limit) {
  if (!mutex_.try_lock_for(limit)) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void tick_mutex::unlock() {
  owner_.store(std::thread::id{}, std::memory_order_relaxed);
  mutex_.unlock();
}

bool tick_mutex::held_by_this_thread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

tick_handler shared_tick_vector::current_handler() {
  std::lock_guard hold(mutex_);
  return handler_;
}

void shared_tick_vector::set_handler(tick_handler handler) {
  std::lock_guard hold(mutex_);
  handler_ = handler;
}

tick_schedule::tick_schedule(clock::time_point start) : base_(start) {}

void tick_schedule::advance(std::uint32_t divisor) {
  clocks_ += divisor;
  // Whole seconds move into the base, which keeps the product below stay
  // far from overflow however long the player runs.
  while (clocks_ >= k_pit_clock_hz) {
    clocks_ -= k_pit_clock_hz;
    base_ += std::chrono::seconds(1);
  }
}

tick_schedule::clock::time_point tick_schedule::deadline() const {
  const auto nanoseconds = clocks_ * 1'000'000'000u / k_pit_clock_hz;
  return base_ + std::chrono::duration_cast<clock::duration>(
                     std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

void tick_schedule::restart(clock::time_point now) {
  base_ = now;
  clocks_ = 0;
}

tick_thread::tick_thread(tick_vector& vector, tick_mutex& lock, const timer_ports& timer)
    : vector_(vector), lock_(lock), timer_(timer) {}

tick_thread::~tick_thread() {
  stop();
  std::lock_guard hold(join_mutex_);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool tick_thread::start() {
  std::lock_guard hold(join_mutex_);
  if (thread_.joinable() || stopping_.load()) return false;
  // The tick thread takes no signals: they are handled elsewhere, and a tick
  // is never cut short by one.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    thread_ = std::thread(&tick_thread::run, this);
  } catch (...) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

void tick_thread::stop() {
  stopping_.store(true);
  {
    std::lock_guard hold(wait_mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  // The thread may be waiting for the tick lock; if this thread holds it,
  // waiting here would never end. The flag already keeps every later tick out.
  if (lock_.held_by_this_thread()) return;
  std::lock_guard hold(join_mutex_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void tick_thread::run() {
  tick_schedule schedule(tick_schedule::clock::now());
  schedule.advance(timer_.divisor());
  for (;;) {
    {
      std::unique_lock hold(wait_mutex_);
      if (wake_.wait_until(hold, schedule.deadline(), [this] { return stop_requested_; })) return;
    }
    while (!lock_.try_lock_for(k_stop_poll)) {
      if (stopping_.load()) return;
    }
    if (stopping_.load()) {
      lock_.unlock();
      return;
    }
    vector_.current_handler()();
    ticks_.fetch_add(1, std::memory_order_relaxed);
    // Read after the handler: a divisor it has just programmed paces the next tick.
    const std::uint32_t divisor = timer_.divisor();
    lock_.unlock();

    schedule.advance(divisor);
    const auto now = tick_schedule::clock::now();
    if (now - schedule.deadline() > k_catch_up_limit) {
      schedule.restart(now);
      schedule.advance(divisor);
    }
  }
}
