// The audio device through SDL2: native-rate frames from a source, resampled to
// the rate of the default audio device and played through SDL2 (so PulseAudio,
// PipeWire, ALSA and JACK all work, and SDL_AUDIODRIVER chooses). The source
// is pulled inside the device's callback, so whatever the source runs per
// frame (the emulated machine's timer ticks) runs there too. When no device
// opens, or none within about 2 s (a sound server that has hung), or the
// device fails while playing, the same source is pulled in real time into
// nothing, and the reason is reported once.
//
// How a player puts it together with the emulated machine (hw/machine_clock.h):
//
//   machine_clock machine;                     // ports, tick vector, frames
//   music.connect(machine, machine);
//   audio_output audio(machine, options);      // options.report prints the reason
//   machine.run_free();                        // the timer runs from power-on
//   audio.start();                             // frames, and so ticks, flow
//                                              // (after the banner: it may take 2 s)
//   exit cleanup: audio.stop()
//   foreground: every engine call under audio (the tick_lock), and after a
//     successful load, in the same locked stretch as set_up_card and before
//     it: machine.select_card_type(song.card_type)
//   at the end: remove_player under the lock, then audio.stop()
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/frame_source.h"
#include "platform/audio_device.h"
#include "platform/linux/audio/silent_sink.h"

namespace nuv {

// What the thread that opens the device shares with the output.
struct audio_device_opening;

struct audio_output_options {
  // The name the sound server shows for the stream.
  const char* app_name = "rivuvud";
  // Asked of the device; a device that wants another rate gets its own.
  int preferred_rate = 48000;
  // Frames per device buffer at the preferred rate: about 21 ms, so that
  // with the server's share of the same size no more than about 50 ms of
  // sound is ever queued and a stop is heard at once.
  int buffer_frames = 1024;
  // Skip the device and play silently in real time (tests, --no-sound runs).
  bool silent = false;
  // Called at most once (from the watch thread, or from start() when no
  // thread can be made) with the reason why nothing is heard from then on: when no device opens
  // (the first sound back end tried and why it failed), or when the device fails mid-playback. The
  // program's main decides what to print; stderr is its own then, even while a sound library is
  // being kept quiet on another thread.
  void (*report)(const char* reason, void* context) = nullptr;
  void* report_context = nullptr;
};

class audio_output final : public audio_device {
 public:
  // How often the watch thread looks at the device.
  static constexpr std::chrono::milliseconds k_watch_period{100};
  // The device callback waits at most this long for a foreground that holds
  // the lock; then it plays this buffer as silence, and the machine's clock
  // stands still for it.
  static constexpr std::chrono::milliseconds k_callback_lock_wait{10};
  // How long stop() waits for a pull in progress to finish.
  static constexpr std::chrono::milliseconds k_stop_lock_wait{500};
  // How long stop() waits for the sound library to close the device and
  // shut down. A sound server that has hung (not died) can keep that from
  // ever ending; stop() then leaves it behind, paused, for the process's end.
  static constexpr std::chrono::milliseconds k_teardown_wait{2000};
  // A device that has not asked for audio for this long counts as failed:
  // well beyond a sound server's resume from suspend or its start-up.
  static constexpr std::chrono::milliseconds k_stall_limit{3000};
  // A watch period that lasts this long means the process was stopped.
  static constexpr std::chrono::milliseconds k_suspend_gap{1000};
  // How long the device may take to open. A sound server that has hung
  // (stopped, not dead) keeps its client library waiting 30 s and more, and
  // the next back end (ALSA through the server's own plugin) as long again.
  static constexpr std::chrono::milliseconds k_open_wait{2000};

  audio_output(frame_source& native, audio_output_options options);
  ~audio_output() override;
  audio_output(const audio_output&) = delete;
  audio_output& operator=(const audio_output&) = delete;

  // Starts pulling frames from the source: through the default audio device
  // once it is open, otherwise (it fails, or does not open within
  // k_open_wait) in real time into nothing. Returns when one or the other
  // has begun, so within about k_open_wait whatever the sound server does:
  // the device is opened on a thread of its own, which is left behind when
  // it does not come back in time. False only when not even the silent pull
  // could start (no thread). Call once, without the lock held.
  bool start() override;
  // Stops every pull: when it returns no frame is pulled any more. Safe from
  // any thread (an exit cleanup included) and more than once, and it returns
  // even while the foreground holds the lock for good (a load stuck on a
  // stalled pipe when a signal ends the program).
  void stop() override;

  // The tick lock for the foreground: while it is held neither the device
  // callback nor the silent pull touches the source, and a pull in progress
  // ends before it is granted. It is our own lock, not SDL's device lock:
  // a foreground that holds SDL's lock for long would keep SDL's device
  // thread, and with it the closing of the device, waiting.
  void lock() override { source_mutex_.lock(); }
  void unlock() override { source_mutex_.unlock(); }

  // True while sound goes to a real device.
  bool on_device() const override { return mode_.load() == mode::device; }
  // Frames per second that the device plays (0 when silent).
  int device_rate() const { return device_rate_.load(); }
  // Frames that the device has been given, and frames pulled silently.
  std::uint64_t device_frames() const { return device_frames_.load(); }
  std::uint64_t silent_frames() const { return silent_.frames_pulled(); }

 private:
  enum class mode : std::uint8_t { idle, device, silent, stopped };

  static void device_callback(void* self, std::uint8_t* stream, int length);
  void run_device();
  bool take_device(std::uint32_t id, int rate);
  void go_silent(const std::string& reason);
  bool go_silent_locked(const std::string& reason);  // control_mutex_ held; false: no thread
  void watch_device();
  void report_once(const std::string& reason);

  frame_source& native_;
  audio_output_options options_;
  std::timed_mutex source_mutex_;                // the tick lock proper
  std::unique_ptr<frame_source> device_stream_;  // native resampled to device rate
  std::atomic<std::uint32_t> device_id_{0};
  std::atomic<int> device_rate_{0};
  // Shared with the thread that opens the device, which may outlive this
  // object when a sound server never answers.
  std::shared_ptr<audio_device_opening> opening_;
  bool started_ = false;  // under control_mutex_
  std::atomic<mode> mode_{mode::idle};
  std::atomic<bool> reported_{false};
  std::atomic<std::uint64_t> device_frames_{0};
  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<bool> in_callback_{false};
  silent_realtime_sink silent_;

  std::mutex stop_mutex_;           // one stop at a time
  std::timed_mutex control_mutex_;  // start, stop and the fall-back, one at a time
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool watch_stop_ = false;  // under watch_mutex_
  std::thread watch_thread_;
  bool sdl_initialised_ = false;
};

}  // namespace nuv
