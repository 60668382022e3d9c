// The Linux sound output without a sound server: the silent real-time pull,
// the lock that keeps the foreground and the pull apart, SDL's dummy device,
// the fall-back (reported once) when no device opens, and the stderr guard.
#include "platform/linux/audio/audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/audio/quiet_libraries.h"

namespace nuv {

namespace {

using namespace std::chrono_literals;

class counting_source final : public frame_source {
 public:
  void read_frames(std::int16_t* out, std::size_t frames) override {
    for (std::size_t i = 0; i < frames * 2; ++i) out[i] = 0;
    frames_.fetch_add(frames);
  }
  double frame_rate() const override { return 14318180.0 / 288.0; }
  std::uint64_t frames() const { return frames_.load(); }

 private:
  std::atomic<std::uint64_t> frames_{0};
};

// Waits (bounded) until the source has been pulled past `at_least`.
bool wait_for_frames(const counting_source& source, std::uint64_t at_least) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (source.frames() <= at_least) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct reports {
  std::vector<std::string> reasons;
  static void add(const char* reason, void* self) {
    static_cast<reports*>(self)->reasons.emplace_back(reason);
  }
};

// Holding the lock stops every pull; stopping ends them for good.
void check_lock_and_stop(audio_output& out, const counting_source& source) {
  ASSERT_TRUE(wait_for_frames(source, 0));
  out.lock();
  const std::uint64_t held = source.frames();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(source.frames(), held);
  out.unlock();
  ASSERT_TRUE(wait_for_frames(source, held));
  out.stop();
  const std::uint64_t stopped = source.frames();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(source.frames(), stopped);
  out.stop();  // a second stop is harmless
}

}  // namespace

TEST(audio_output, silent_mode_pulls_in_real_time_and_obeys_the_lock) {
  counting_source source;
  reports r;
  audio_output_options options;
  options.silent = true;
  options.report = &reports::add;
  options.report_context = &r;
  audio_output out(source, options);
  ASSERT_TRUE(out.start());
  EXPECT_FALSE(out.on_device());
  check_lock_and_stop(out, source);
  EXPECT_TRUE(r.reasons.empty());  // asked-for silence is not news
  EXPECT_EQ(out.silent_frames(), source.frames());
}

TEST(audio_output, sdl_dummy_device_pulls_through_the_callback) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  counting_source source;
  reports r;
  audio_output_options options;
  options.report = &reports::add;
  options.report_context = &r;
  audio_output out(source, options);
  ASSERT_TRUE(out.start());
  ::unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(out.on_device());
  EXPECT_GT(out.device_rate(), 0);
  check_lock_and_stop(out, source);
  EXPECT_TRUE(r.reasons.empty());
  EXPECT_GT(out.device_frames(), 0u);
}

// The reason names the first sound back end tried and why it failed, not a
// later one's failure that would hide it.
TEST(audio_output, no_device_falls_back_to_silence_and_says_so_once) {
  struct row {
    const char* drivers;
    const char* names;     // what the reason mentions
    const char* not_even;  // what it must not
  };
  // A server address where nothing listens: PulseAudio fails at once.
  ::setenv("PULSE_SERVER", "unix:/nonexistent/nuv-no-server", 1);
  for (const row& w : {row{"no-such-driver", "Audio target 'no-such-driver' not available", "ALSA"},
                       row{"pulseaudio,alsa", "PulseAudio", "ALSA"}}) {
    SCOPED_TRACE(w.drivers);
    ::setenv("SDL_AUDIODRIVER", w.drivers, 1);
    counting_source source;
    reports r;
    audio_output_options options;
    options.report = &reports::add;
    options.report_context = &r;
    audio_output out(source, options);
    ASSERT_TRUE(out.start());
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_FALSE(out.on_device());
    ASSERT_EQ(r.reasons.size(), 1u);
    EXPECT_NE(r.reasons[0].find(w.names), std::string::npos) << r.reasons[0];
    EXPECT_EQ(r.reasons[0].find(w.not_even), std::string::npos) << r.reasons[0];
    check_lock_and_stop(out, source);
    EXPECT_EQ(r.reasons.size(), 1u);
  }
  ::unsetenv("PULSE_SERVER");
}

// A foreground stuck with the lock (a load from a stalled pipe) does not keep
// stop() from ending the sound, with the device or without.
TEST(audio_output, stop_returns_while_the_foreground_holds_the_lock) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "dummy device");
    if (!silent) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    counting_source source;
    audio_output_options options;
    options.silent = silent;
    audio_output out(source, options);
    ASSERT_TRUE(out.start());
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(wait_for_frames(source, 0));
    out.lock();
    std::atomic<bool> stopped{false};
    std::thread cleanup([&] {
      out.stop();
      stopped = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!stopped && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(stopped.load()) << "stop() is waiting for the lock";
    const std::uint64_t after = source.frames();
    out.unlock();
    cleanup.join();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.frames(), after) << "a pull after stop()";
  }
}

// Inside the guard nothing written to fd 2 arrives; after it, stderr is the
// program's again.
TEST(stderr_muffle, hides_writes_to_fd_2_and_restores_it) {
  char path[] = "/tmp/nuv-muffle-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stderr);
  const int saved = ::dup(2);
  ::dup2(file, 2);
  {
    stderr_muffle quiet;
    ASSERT_EQ(::write(2, "hidden\n", 7), 7);
    std::fputs("also hidden\n", stderr);
  }
  ASSERT_EQ(::write(2, "shown\n", 6), 6);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(file);
  std::FILE* in = std::fopen(path, "rb");
  ASSERT_NE(in, nullptr);
  char text[64] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  ::unlink(path);
  EXPECT_EQ(std::string(text, n), "shown\n");
}

}  // namespace nuv
