// SDL2 device, resampling to its rate, the watch for a failing device, and
// the fall-back to a silent real-time pull.
#include "platform/linux/audio/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "audio/resampler.h"
#include "platform/linux/audio/quiet_libraries.h"

audio_output::audio_output(frame_source& native, audio_output_options options)
    : native_(native), options_(options), silent_(native, source_mutex_) {}

audio_output::~audio_output() {
  stop();
}

void audio_output::report_once(const std::string& reason) {
  if (reported_.exchange(true)) return;
  if (options_.report != nullptr) options_.report(reason.c_str(), options_.report_context);
}

bool audio_output::open_device(std::string* reason) {
  silence_audio_library_logs();
  // SDL must leave SIGINT and SIGTERM to the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, options_.app_name);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "music");

  stderr_muffle quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *reason = SDL_GetError();
    return false;
  }
  sdl_initialised_ = true;

  SDL_AudioSpec want{};
  want.freq = options_.preferred_rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<std::uint8_t>(k_channels);
  want.samples = static_cast<std::uint16_t>(std::clamp(options_.buffer_frames, 64, 8192));
  want.callback = &audio_output::device_callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) {
    *reason = SDL_GetError();
    return false;
  }
  std::string error;
  device_stream_ = make_stream_at_rate(native_, have.freq, &error);
  if (!device_stream_) {
    SDL_CloseAudioDevice(id);
    *reason = "cannot resample to " + std::to_string(have.freq) + " Hz: " + error;
    return false;
  }
  device_rate_ = have.freq;
  device_id_.store(id);
  return true;
}

bool audio_output::start() {
  std::lock_guard<std::timed_mutex> control(control_mutex_);
  if (mode_.load() != mode::idle) return mode_.load() != mode::stopped;
  std::string reason = "sound output switched off";
  if (!options_.silent && open_device(&reason)) {
    mode_.store(mode::device);
    SDL_PauseAudioDevice(device_id_.load(), 0);
    try {
      watch_thread_ = std::thread([this] { watch_device(); });
    } catch (const std::system_error&) {
      // Without the watch the device still plays; only a failure goes unseen.
    }
    return true;
  }
  mode_.store(mode::silent);
  if (!options_.silent) report_once(reason);
  return silent_.start();
}

void audio_output::device_callback(void* self, std::uint8_t* stream, int length) {
  auto& me = *static_cast<audio_output*>(self);
  me.in_callback_.store(true);
  me.callbacks_.fetch_add(1, std::memory_order_relaxed);
  const auto frames = static_cast<std::size_t>(length) / (k_channels * sizeof(std::int16_t));
  std::unique_lock<std::timed_mutex> guard(me.source_mutex_, std::defer_lock);
  if (guard.try_lock_for(k_callback_lock_wait) && me.mode_.load() == mode::device) {
    me.device_stream_->read_frames(reinterpret_cast<std::int16_t*>(stream), frames);
    me.device_frames_.fetch_add(frames, std::memory_order_relaxed);
  } else {
    std::memset(stream, 0, static_cast<std::size_t>(length));
  }
  if (guard.owns_lock()) guard.unlock();
  me.in_callback_.store(false);
}

void audio_output::fall_back_to_silence(const std::string& reason) {
  std::lock_guard<std::timed_mutex> control(control_mutex_);
  if (mode_.load() != mode::device) return;
  // The callback may still be called by a device that has gone quiet; from
  // now on it only writes silence. The callback reads the mode with the lock
  // held, so no device pull overlaps the silent ones.
  mode_.store(mode::silent);
  report_once(reason);
  silent_.start();
}

void audio_output::watch_device() {
  using clock = std::chrono::steady_clock;
  std::uint64_t last_count = callbacks_.load();
  clock::time_point last_change = clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> wait_lock(watch_mutex_);
      if (watch_wake_.wait_for(wait_lock, k_watch_period, [this] { return watch_stop_; })) return;
    }
    if (mode_.load() != mode::device) return;
    const clock::time_point now = clock::now();
    const std::uint64_t count = callbacks_.load();
    if (count != last_count || in_callback_.load()) {
      last_count = count;
      last_change = now;
    }
    if (SDL_GetAudioDeviceStatus(device_id_.load()) == SDL_AUDIO_STOPPED) {
      fall_back_to_silence("the audio device has gone away");
      return;
    }
    if (now - last_change > k_stall_limit) {
      fall_back_to_silence("the audio device has stopped playing");
      return;
    }
  }
}

void audio_output::stop() {
  std::lock_guard<std::mutex> one_stop(stop_mutex_);
  // The watch may be falling back right now (it takes control_mutex_), so it
  // is ended before the control lock is taken here.
  {
    std::lock_guard<std::mutex> wait_guard(watch_mutex_);
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  if (watch_thread_.joinable() && watch_thread_.get_id() != std::this_thread::get_id()) {
    watch_thread_.join();
  }
  // A start still waiting for a sound server that does not answer holds the
  // control lock; a stop on the way out (a signal's cleanup) does not wait
  // for it longer than for a teardown.
  std::unique_lock<std::timed_mutex> control(control_mutex_, std::defer_lock);
  if (!control.try_lock_for(k_teardown_wait)) return;
  if (mode_.load() == mode::stopped) return;
  // Every pull reads the mode with the lock held: once a pull in progress
  // has let go of the lock, none starts again. If the lock is not had in
  // time, the foreground holds it, and then no pull is in progress.
  mode_.store(mode::stopped);
  if (source_mutex_.try_lock_for(k_stop_lock_wait)) source_mutex_.unlock();
  silent_.stop();
  const std::uint32_t id = device_id_.load();
  device_id_.store(0);
  // Paused, the device never calls back again, even if it closes late: the
  // pause takes only the device's own lock, which its thread does not hold
  // while it waits on the server.
  if (id != 0) SDL_PauseAudioDevice(id, 1);
  const bool quit = sdl_initialised_;
  sdl_initialised_ = false;
  if (id == 0 && !quit) return;
  // Closing waits for the device's thread, and shutting down for the
  // library's own threads, both talking to the sound server; the work runs
  // on a thread of its own so that a server that never answers cannot hold
  // the program's end.
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  try {
    std::thread([id, quit, finished] {
      if (id != 0) SDL_CloseAudioDevice(id);
      if (quit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      finished->set_value();
    }).detach();
  } catch (const std::system_error&) {
    if (id != 0) SDL_CloseAudioDevice(id);
    if (quit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  done.wait_for(k_teardown_wait);
}
