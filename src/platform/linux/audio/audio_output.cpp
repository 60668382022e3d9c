// SDL2 device opened on a thread of its own (one back end at a time, bounded
// in time), resampling to its rate, the watch for a failing device, and the
// fall-back to a silent real-time pull.
#include "platform/linux/audio/audio_output.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "audio/resampler.h"
#include "platform/linux/audio/quiet_libraries.h"

namespace nuv {

namespace {

// SDL's names of its sound back ends, as people know them.
std::string shown_name(const std::string& driver) {
  static const std::pair<const char*, const char*> k_names[] = {{"pulseaudio", "PulseAudio"},
                                                                {"pipewire", "PipeWire"},
                                                                {"alsa", "ALSA"},
                                                                {"jack", "JACK"},
                                                                {"dsp", "OSS"},
                                                                {"sndio", "sndio"}};
  for (const auto& [sdl, shown] : k_names) {
    if (driver == sdl) return shown;
  }
  return driver.empty() ? "the sound library" : driver;
}

bool mentions(const std::string& text, const std::string& name) {
  const auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  return !name.empty() && lower(text).find(lower(name)) != std::string::npos;
}

// A back end's failure as the user is told it: with the back end's name,
// unless its own message gives it already.
std::string failure_of(const std::string& driver, const char* error) {
  const std::string reason = error != nullptr && error[0] != '\0' ? error : "it does not start";
  if (mentions(reason, driver) || mentions(reason, shown_name(driver))) return reason;
  return shown_name(driver) + ": " + reason;
}

// The back ends in the order SDL would try them: those SDL_AUDIODRIVER names
// (a comma-separated list), else every one built in that SDL uses unasked
// (not the dummy and file outputs).
std::vector<std::string> drivers_to_try() {
  std::vector<std::string> drivers;
  const char* asked = std::getenv("SDL_AUDIODRIVER");
  if (asked != nullptr && asked[0] != '\0') {
    std::string list = asked;
    std::size_t at = 0;
    while (at <= list.size()) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      if (comma > at) drivers.push_back(list.substr(at, comma - at));
      at = comma + 1;
    }
    return drivers;
  }
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    if (name != "dummy" && name != "disk") drivers.push_back(name);
  }
  return drivers;
}

}  // namespace

// What the opening thread and the watch thread share. The opening thread
// may still be inside the sound library long after the output has given up
// on it (and after the output is gone); it then closes what it has opened.
struct audio_device_opening {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;   // the opening thread has come out of the library
  bool abandoned = false;  // nobody takes the device any more
  std::string trying;      // the back end being tried
  std::string failure;     // why the first back end tried failed
  std::uint32_t device = 0;
  int rate = 0;
};

namespace {

// Opens the default device of the first back end that has one, paused. The
// device calls `want.userdata` back only once it is unpaused, which only the
// watch thread does, after taking it.
void open_device(std::shared_ptr<audio_device_opening> opening, const char* app_name,
                 SDL_AudioSpec want) {
  // SDL keeps per-thread data (its error text) that it frees by itself only
  // on threads it has made.
  struct sdl_thread_data_freed {
    ~sdl_thread_data_freed() { SDL_TLSCleanup(); }
  } at_the_end;
  silence_audio_library_logs();
  // SDL must leave SIGINT and SIGTERM to the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, app_name);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "music");
  auto& o = *opening;
  const auto note_failure = [&o](const std::string& driver, const char* error) {
    std::lock_guard<std::mutex> hold(o.mutex);
    if (o.failure.empty()) o.failure = failure_of(driver, error);
  };
  const auto given_up = [&o] {
    std::lock_guard<std::mutex> hold(o.mutex);
    return o.abandoned;
  };

  stderr_muffle quiet;
  for (const std::string& driver : drivers_to_try()) {
    {
      std::lock_guard<std::mutex> hold(o.mutex);
      if (o.abandoned) break;
      o.trying = driver;
    }
    // One back end at a time, so that the first one's failure is known and
    // not hidden behind a later one's.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      note_failure(driver, SDL_GetError());
      continue;
    }
    if (given_up()) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      break;
    }
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (id == 0) {
      note_failure(driver, SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(o.mutex);
      if (!o.abandoned) {
        o.device = id;
        o.rate = have.freq;
        o.finished = true;
        o.changed.notify_all();
        return;
      }
    }
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    break;
  }
  std::lock_guard<std::mutex> hold(o.mutex);
  if (o.failure.empty()) o.failure = "no sound back end to try";
  o.finished = true;
  o.changed.notify_all();
}

// Closes a device and shuts the library down on a thread of its own, both
// of which talk to the sound server, so that a server that never answers
// cannot hold the caller longer than `wait`.
void tear_down(std::uint32_t id, bool quit, std::chrono::milliseconds wait) {
  if (id == 0 && !quit) return;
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
  done.wait_for(wait);
}

}  // namespace

audio_output::audio_output(frame_source& native, audio_output_options options)
    : native_(native), options_(options), silent_(native, source_mutex_) {}

audio_output::~audio_output() {
  stop();
}

void audio_output::report_once(const std::string& reason) {
  if (reported_.exchange(true)) return;
  if (options_.report == nullptr) return;
  // The opening thread may be inside the sound library, with stderr muffled.
  stderr_unmuffled to_the_user;
  options_.report(reason.c_str(), options_.report_context);
}

bool audio_output::start() {
  {
    std::lock_guard<std::timed_mutex> control(control_mutex_);
    if (started_) return mode_.load() != mode::stopped;
    started_ = true;
    if (options_.silent) {
      mode_.store(mode::silent);
      return silent_.start();
    }
    SDL_AudioSpec want{};
    want.freq = options_.preferred_rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<std::uint8_t>(k_frame_samples);
    want.samples = static_cast<std::uint16_t>(std::clamp(options_.buffer_frames, 64, 8192));
    want.callback = &audio_output::device_callback;
    want.userdata = this;
    opening_ = std::make_shared<audio_device_opening>();
    try {
      std::thread(&open_device, opening_, options_.app_name, want).detach();
    } catch (const std::system_error& e) {
      return go_silent_locked(std::string("cannot open the audio device: ") + e.what());
    }
    try {
      watch_thread_ = std::thread([this] { run_device(); });
    } catch (const std::system_error& e) {
      {
        std::lock_guard<std::mutex> hold(opening_->mutex);
        opening_->abandoned = true;
      }
      return go_silent_locked(std::string("cannot watch the audio device: ") + e.what());
    }
  }
  // The watch settles it within k_open_wait; a stop() meanwhile settles it too.
  const auto give_up = std::chrono::steady_clock::now() + k_open_wait + k_teardown_wait;
  while (mode_.load() == mode::idle && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return mode_.load() != mode::stopped;
}

// On the watch thread: waits for the device to open, then watches it.
void audio_output::run_device() {
  audio_device_opening& o = *opening_;
  std::unique_lock<std::mutex> lock(o.mutex);
  o.changed.wait_for(lock, k_open_wait, [&o] { return o.finished || o.abandoned; });
  // Only stop() gives the opening up before this point; the program is
  // ending then, and nothing is reported.
  const bool stopping = o.abandoned;
  if (!o.finished) {
    // Still inside the sound library: it is left to close whatever it may
    // yet open.
    o.abandoned = true;
    const std::string waited_for = shown_name(o.trying);
    lock.unlock();
    if (!stopping) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(k_open_wait).count();
      go_silent(waited_for + " did not answer within " + std::to_string(seconds) + " s");
    }
    return;
  }
  const std::uint32_t id = o.device;
  const int rate = o.rate;
  const std::string failure = o.failure;
  lock.unlock();
  if (id == 0) {
    if (!stopping) go_silent(failure);
    return;
  }
  // An open device is taken even when a stop() is on its way, which then
  // closes it as any other.
  if (take_device(id, rate) && !stopping) watch_device();
}

bool audio_output::take_device(std::uint32_t id, int rate) {
  std::string error;
  std::unique_ptr<frame_source> stream = make_stream_at_rate(native_, rate, &error);
  if (!stream) {
    tear_down(id, true, k_teardown_wait);
    go_silent("cannot resample to " + std::to_string(rate) + " Hz: " + error);
    return false;
  }
  std::lock_guard<std::timed_mutex> control(control_mutex_);
  device_stream_ = std::move(stream);
  device_rate_.store(rate);
  sdl_initialised_ = true;
  device_id_.store(id);
  mode_.store(mode::device);
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void audio_output::device_callback(void* self, std::uint8_t* stream, int length) {
  auto& me = *static_cast<audio_output*>(self);
  me.in_callback_.store(true);
  me.callbacks_.fetch_add(1, std::memory_order_relaxed);
  const auto frames = static_cast<std::size_t>(length) / (k_frame_samples * sizeof(std::int16_t));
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

void audio_output::go_silent(const std::string& reason) {
  std::lock_guard<std::timed_mutex> control(control_mutex_);
  go_silent_locked(reason);
}

bool audio_output::go_silent_locked(const std::string& reason) {
  const mode now = mode_.load();
  if (now != mode::idle && now != mode::device) return now == mode::silent;
  // Said before it is so, so that whoever sees the silence sees the reason.
  report_once(reason);
  // The callback may still be called by a device that has gone quiet; from
  // now on it only writes silence. The callback reads the mode with the lock
  // held, so no device pull overlaps the silent ones.
  mode_.store(mode::silent);
  return silent_.start();
}

void audio_output::watch_device() {
  using clock = std::chrono::steady_clock;
  std::uint64_t last_count = callbacks_.load();
  clock::time_point last_change = clock::now();
  clock::time_point last_wake = last_change;
  for (;;) {
    {
      std::unique_lock<std::mutex> wait_lock(watch_mutex_);
      if (watch_wake_.wait_for(wait_lock, k_watch_period, [this] { return watch_stop_; })) return;
    }
    if (mode_.load() != mode::device) return;
    const clock::time_point now = clock::now();
    const std::uint64_t count = callbacks_.load();
    // A watch that wakes far later than it asked to has been stopped with
    // the whole process (Ctrl-Z, SIGSTOP) or the machine suspended: the
    // device had no chance to ask for audio, so its stall clock starts anew.
    const bool was_stopped = now - last_wake > k_suspend_gap;
    last_wake = now;
    if (count != last_count || in_callback_.load() || was_stopped) {
      last_count = count;
      last_change = now;
    }
    if (SDL_GetAudioDeviceStatus(device_id_.load()) == SDL_AUDIO_STOPPED) {
      go_silent("the audio device has gone away");
      return;
    }
    if (now - last_change > k_stall_limit) {
      go_silent("the audio device has stopped playing");
      return;
    }
  }
}

void audio_output::stop() {
  std::lock_guard<std::mutex> one_stop(stop_mutex_);
  // A device still opening is given up; the watch may be falling back or
  // taking the device right now (it takes control_mutex_), so it is ended
  // before the control lock is taken here.
  if (opening_) {
    std::lock_guard<std::mutex> hold(opening_->mutex);
    opening_->abandoned = true;
  }
  if (opening_) opening_->changed.notify_all();
  {
    std::lock_guard<std::mutex> wait_guard(watch_mutex_);
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  if (watch_thread_.joinable() && watch_thread_.get_id() != std::this_thread::get_id()) {
    watch_thread_.join();
  }
  // No one holds the control lock for long (the device opens on a thread of
  // its own); still, a stop on the way out (a signal's cleanup) does not wait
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
  tear_down(id, quit, k_teardown_wait);
}

}  // namespace nuv
