// Audio into nothing at real-time pace: a thread pulls frames from a source
// as fast as a sound card would play them, so that a clock driven by the
// frames (the timer ticks of the emulated machine) keeps real time on a
// machine without sound.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/frame_source.h"

namespace nuv {

class silent_realtime_sink {
 public:
  // How often the thread wakes to pull what has fallen due.
  static constexpr std::chrono::milliseconds k_period{10};
  // After a stall longer than this (a suspended machine, a long hold of the
  // source lock) the missed time is skipped rather than caught up at once.
  static constexpr std::chrono::milliseconds k_catch_up_limit{200};

  // Every pull happens with `source_mutex` held. While someone else holds it
  // the thread waits, but never so that stop() could not end it.
  silent_realtime_sink(frame_source& source, std::timed_mutex& source_mutex);
  ~silent_realtime_sink();
  silent_realtime_sink(const silent_realtime_sink&) = delete;
  silent_realtime_sink& operator=(const silent_realtime_sink&) = delete;

  // Starts pulling; the first frames fall due one period from now. False if
  // no thread could be made. Starting twice does nothing more.
  bool start();
  // Ends the pulling; when it returns no pull is in progress and none will
  // start. Returns promptly even while another thread holds the source
  // mutex for good (a load stuck on a stalled pipe).
  void stop();

  std::uint64_t frames_pulled() const { return frames_pulled_.load(std::memory_order_relaxed); }

 private:
  void run();

  frame_source& source_;
  std::timed_mutex& source_mutex_;
  std::mutex wait_mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;  // under wait_mutex_
  std::atomic<std::uint64_t> frames_pulled_{0};
  std::mutex thread_mutex_;
  std::thread thread_;
};

}  // namespace nuv
