// The pull loop on an absolute schedule, so that the rate does not drift.
#include "platform/linux/audio/silent_sink.h"

#include <algorithm>
#include <system_error>

namespace nuv {

// Frames are read and thrown away so that their running total follows the steady clock multiplied
// by the source's rate. start() and stop() take turns on thread_mutex_, while run() holds
// wait_mutex_ to look at the stop flag and the source mutex to read, never both at once.
silent_realtime_sink::silent_realtime_sink(frame_source& source, std::timed_mutex& source_mutex)
    : source_(source), source_mutex_(source_mutex) {}

silent_realtime_sink::~silent_realtime_sink() {
  stop();
}

bool silent_realtime_sink::start() {
  std::lock_guard<std::mutex> guard(thread_mutex_);
  if (thread_.joinable()) return true;
  {
    std::lock_guard<std::mutex> wait_guard(wait_mutex_);
    stop_requested_ = false;
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void silent_realtime_sink::stop() {
  std::lock_guard<std::mutex> guard(thread_mutex_);
  {
    // Set under wait_mutex_, so the notification cannot slip between run()'s check of the flag and
    // its sleep.
    std::lock_guard<std::mutex> wait_guard(wait_mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void silent_realtime_sink::run() {
  using clock = std::chrono::steady_clock;
  const double rate = source_.frame_rate();
  const auto limit_frames =
      static_cast<std::uint64_t>(rate * std::chrono::duration<double>(k_catch_up_limit).count());
  std::int16_t scratch[1024 * k_frame_samples];
  constexpr std::uint64_t k_scratch_frames = 1024;

  clock::time_point base = clock::now();
  std::uint64_t accounted = 0;  // frames counted against the schedule since base
  clock::time_point wake_at = base + k_period;
  for (;;) {
    {
      std::unique_lock<std::mutex> wait_lock(wait_mutex_);
      if (wake_.wait_until(wait_lock, wake_at, [this] { return stop_requested_; })) return;
    }
    const clock::time_point now = clock::now();
    // Counted from base, not per wake, so fractions are not lost: at 22050 Hz, 10 ms gives 220
    // frames and 20 ms gives 441, so the second pull takes 221.
    const auto due =
        static_cast<std::uint64_t>(std::chrono::duration<double>(now - base).count() * rate);
    if (due > accounted + limit_frames) {
      // Too far behind: start the schedule afresh from now.
      base = now;
      accounted = 0;
      wake_at = now + k_period;
      continue;
    }
    {
      std::unique_lock<std::timed_mutex> source_guard(source_mutex_, std::defer_lock);
      // Timed tries let the loop look at the stop flag every period; a plain lock would leave
      // stop() stuck in its join.
      while (!source_guard.try_lock_for(k_period)) {
        std::lock_guard<std::mutex> wait_guard(wait_mutex_);
        if (stop_requested_) return;
      }
      while (accounted < due) {
        const std::uint64_t n = std::min(due - accounted, k_scratch_frames);
        source_.read_frames(scratch, static_cast<std::size_t>(n));
        accounted += n;
        frames_pulled_.fetch_add(n, std::memory_order_relaxed);
      }
    }
    wake_at += k_period;
    if (wake_at < now) wake_at = now + k_period;
  }
}

}  // namespace nuv
