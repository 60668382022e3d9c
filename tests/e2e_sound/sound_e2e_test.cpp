// End to end through a real sound server: a private PulseAudio with a null
// sink, a player that plays a module through SDL's ordinary output, and
// parecord on the sink's monitor. What was heard must be the module: the
// level and spectrum of the same module rendered in-process, its notes at
// their pitch, each on its side. Also: no library noise on stderr, and a
// missing or vanishing sound server reported once while the song plays on.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "child_process.h"
#include "module_machine.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace nuv {

namespace {

using namespace std::chrono_literals;

constexpr double k_rate = sound_server::k_rate;
constexpr double k_native = 14318180.0 / 288.0;
constexpr std::size_t k_fft = 16384;
constexpr auto k_play_time = 3000ms;
// What is compared: from this long after the first sound, for this long.
constexpr double k_skip_seconds = 0.3;
constexpr double k_window_seconds = 2.0;

// The pitch of a note of the driver's table with a multiplier-1 operator:
// F-number * 2^block * native rate / 2^20.
double note_hz(int note) {
  static const int fnums[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};
  const int octave = (note - 1) / 12;
  const int semitone = (note - 1) % 12;
  return fnums[semitone] * std::ldexp(1.0, octave) * k_native / 1048576.0;
}

std::string fixture(const char* name) {
  return std::string(NUV_FIXTURES_DIR) + "/" + name;
}

// The program that plays: the player itself once it has sound, or the probe
// that uses the sound libraries exactly as the player does. NUV_E2E_PLAYER
// (a path) overrides the choice made at configure time.
std::string player_path() {
  if (const char* chosen = std::getenv("NUV_E2E_PLAYER"); chosen != nullptr && *chosen) {
    return chosen;
  }
  return NUV_E2E_DEFAULT_PLAYER;
}

struct played {
  int exit_status = -1;
  std::string out;
  std::string err;
  std::vector<std::int16_t> recording;  // interleaved stereo at k_rate
};

// Plays `module` for k_play_time through the server while parecord records
// the sink's monitor; a byte on stdin then ends the song. `during` runs in
// the middle of the playing time (to disturb the server, for instance).
played play_and_record(sound_server& server, const std::string& module,
                       const std::vector<std::string>& extra_args = {},
                       void (*during)(sound_server&) = nullptr) {
  played result;
  const std::string dir = server.folder();
  child_process recorder;
  std::string error;
  child_process::options rec;
  rec.argv = {"parecord",
              std::string("--device=") + sound_server::k_sink + ".monitor",
              "--raw",
              "--format=s16le",
              "--rate=" + std::to_string(sound_server::k_rate),
              "--channels=2",
              "--latency-msec=20"};
  rec.stdout_path = dir + "/recording.raw";
  rec.stderr_path = dir + "/parecord.log";
  if (!recorder.start(rec, &error)) {
    ADD_FAILURE() << "parecord: " << error;
    return result;
  }
  std::this_thread::sleep_for(500ms);

  child_process player;
  child_process::options how;
  how.argv = {player_path()};
  how.argv.insert(how.argv.end(), extra_args.begin(), extra_args.end());
  how.argv.push_back(module);
  how.stdin_pipe = true;
  how.stdout_path = dir + "/player.out";
  how.stderr_path = dir + "/player.err";
  if (!player.start(how, &error)) {
    ADD_FAILURE() << "player: " << error;
    return result;
  }
  if (during != nullptr) {
    std::this_thread::sleep_for(k_play_time / 2);
    during(server);
    std::this_thread::sleep_for(k_play_time / 2);
  } else {
    std::this_thread::sleep_for(k_play_time);
  }
  player.write_stdin("x");
  player.close_stdin();
  if (auto status = player.wait_for(10s)) {
    result.exit_status = *status;
  } else {
    ADD_FAILURE() << "the player did not end after its key";
    player.end(SIGKILL, 1s);
  }
  std::this_thread::sleep_for(300ms);
  recorder.end(SIGINT, 3s);

  result.out = read_text_file(dir + "/player.out");
  result.err = read_text_file(dir + "/player.err");
  const std::string raw = read_text_file(dir + "/recording.raw");
  result.recording.resize(raw.size() / 4 * 2);
  for (std::size_t i = 0; i < result.recording.size(); ++i) {
    result.recording[i] = static_cast<std::int16_t>(
        static_cast<std::uint8_t>(raw[2 * i]) | (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
  }
  return result;
}

// The compared stretch of interleaved frames.
std::vector<std::int16_t> window(const std::vector<std::int16_t>& frames, std::size_t start) {
  const auto from = start + static_cast<std::size_t>(k_skip_seconds * k_rate);
  const auto count = static_cast<std::size_t>(k_window_seconds * k_rate);
  if ((from + count) * 2 > frames.size()) return {};
  return {frames.begin() + static_cast<std::ptrdiff_t>(from * 2),
          frames.begin() + static_cast<std::ptrdiff_t>((from + count) * 2)};
}

struct side_check {
  std::vector<int> notes;         // heard on this side
  std::vector<int> absent_notes;  // must not be heard on this side
};

// Level within 1 dB, every strong peak of the render in the recording (and
// the other way round) within 1 Hz and 3 dB, each expected note the pitch of
// a peak within 0.5 Hz, and the other side's notes at least 40 dB down.
void expect_heard_as_rendered(const std::vector<std::int16_t>& heard,
                              const std::vector<std::int16_t>& rendered,
                              const side_check (&sides)[2]) {
  const char* names[2] = {"left", "right"};
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(names[c]);
    const auto h = one_channel(heard, c);
    const auto r = one_channel(rendered, c);
    EXPECT_NEAR(rms_dbfs(h), rms_dbfs(r), 1.0);
    const auto hs = average_spectrum(h, k_rate, k_fft);
    const auto rs = average_spectrum(r, k_rate, k_fft);
    const auto hp = find_peaks(hs, 30);
    const auto rp = find_peaks(rs, 30);
    for (const auto& [list, other, what] :
         {std::tuple{&rp, &hp, "rendered peak missing from the recording"},
          std::tuple{&hp, &rp, "recorded peak missing from the render"}}) {
      for (const auto& p : *list) {
        bool found = false;
        for (const auto& q : *other) {
          if (std::fabs(p.hz - q.hz) <= 1.0 && std::fabs(p.db - q.db) <= 3.0) found = true;
        }
        EXPECT_TRUE(found) << what << ": " << p.hz << " Hz at " << p.db << " dB";
      }
    }
    for (const int note : sides[c].notes) {
      const double want = note_hz(note);
      double nearest = 1e9;
      for (const auto& p : hp) {
        if (std::fabs(p.hz - want) < std::fabs(nearest - want)) nearest = p.hz;
      }
      EXPECT_NEAR(nearest, want, 0.5) << "note " << note;
    }
    for (const int note : sides[c].absent_notes) {
      const double here = level_near(hs, note_hz(note), 3);
      const double there =
          level_near(average_spectrum(one_channel(heard, 1 - c), k_rate, k_fft), note_hz(note), 3);
      EXPECT_LT(here, there - 40) << "note " << note << " leaks onto this side";
    }
  }
}

class sound_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
  }
  // The player's line for one module, as the player prints it.
  static std::string line_for(const std::string& module) {
    return module + ": loading...playing...done.\n";
  }
  void check_module(const char* name, const side_check (&sides)[2]) {
    const std::string module = fixture(name);
    const played p = play_and_record(server_, module);
    EXPECT_EQ(p.exit_status, 0);
    EXPECT_NE(p.out.find(line_for(module)), std::string::npos) << p.out;
    EXPECT_EQ(p.err, "") << "nothing but the player's own messages belongs on stderr";
    const std::size_t start = first_sound(p.recording, 64);
    const auto heard = window(p.recording, start);
    ASSERT_FALSE(heard.empty()) << "too little was heard: " << p.recording.size() / 2
                                << " frames recorded, sound from frame " << start;
    const auto all = render_module(read_file_bytes(module), k_rate, 4.0);
    const auto rendered = window(all, first_sound(all, 64));
    ASSERT_FALSE(rendered.empty());
    expect_heard_as_rendered(heard, rendered, sides);
  }

  sound_server server_;
};

constexpr int k_c4 = 49, k_e4 = 53, k_g4 = 56, k_d5 = 63, k_a5 = 70;

}  // namespace

TEST_F(sound_e2e, opl3_stereo_by_output_enables) {
  check_module("sound-opl3-stereo.nuv", {{{k_a5}, {k_c4, k_g4}}, {{k_c4, k_g4}, {k_a5}}});
}

TEST_F(sound_e2e, dual_opl2_left_and_right_differ) {
  check_module("sound-dual-opl2.nuv", {{{k_e4}, {k_d5}}, {{k_d5}, {k_e4}}});
}

TEST_F(sound_e2e, adlib_is_the_same_on_both_sides) {
  check_module("sound-adlib-chord.nuv", {{{k_c4, k_e4, k_g4}, {}}, {{k_c4, k_e4, k_g4}, {}}});
  const played again = play_and_record(server_, fixture("sound-adlib-chord.nuv"));
  const std::size_t start = first_sound(again.recording, 64);
  const auto heard = window(again.recording, start);
  ASSERT_FALSE(heard.empty());
  for (std::size_t i = 0; i < heard.size(); i += 2) {
    ASSERT_EQ(heard[i], heard[i + 1]) << "frame " << i / 2;
  }
}

// Little enough sound is queued that a key is heard at once: the device's
// buffer plus the server's share of the stream stay under about 50 ms.
TEST_F(sound_e2e, queued_audio_stays_under_50_ms) {
  static double buffer_usec = 0, sink_usec = 0;
  const played p =
      play_and_record(server_, fixture("sound-opl3-stereo.nuv"), {}, [](sound_server& s) {
        const std::string listing = s.folder() + "/inputs.txt";
        run_to_end({"pactl", "list", "sink-inputs"}, 5s, listing);
        const std::string text = read_text_file(listing);
        const auto b = text.find("Buffer Latency: ");
        const auto k = text.find("Sink Latency: ");
        if (b != std::string::npos) {
          buffer_usec = std::strtod(text.c_str() + b + 16, nullptr);
        }
        if (k != std::string::npos) {
          sink_usec = std::strtod(text.c_str() + k + 14, nullptr);
        }
      });
  EXPECT_EQ(p.exit_status, 0);
  ASSERT_GT(buffer_usec + sink_usec, 0) << "the player's stream was not found on the server";
  // The device's own buffer: 1024 frames at the sink's 48000 Hz.
  const double device_usec = 1024 / k_rate * 1e6;
  RecordProperty("queued_usec", static_cast<int>(device_usec + buffer_usec + sink_usec));
  EXPECT_LT(device_usec + buffer_usec + sink_usec, 50000.0)
      << "device " << device_usec << " us, stream " << buffer_usec << " us, sink " << sink_usec
      << " us";
}

// The server dies while the song plays: one line on stderr, and the song's
// clock goes on in real time without sound until the key.
TEST_F(sound_e2e, server_lost_mid_song_plays_on_silently) {
  if (player_path() != NUV_E2E_PROBE) GTEST_SKIP() << "needs the probe's clock figures";
  const played p = play_and_record(server_, fixture("sound-opl3-stereo.nuv"), {"--stats"},
                                   [](sound_server& s) { s.stop(); });
  EXPECT_EQ(p.exit_status, 0);
  std::size_t lines = 0;
  for (char ch : p.err) lines += ch == '\n';
  EXPECT_EQ(lines, 1u) << p.err;
  EXPECT_NE(p.out.find("done.\n"), std::string::npos) << p.out;
  unsigned long long ticks = 0, frames = 0, device = 0, silent = 0;
  const auto at = p.out.find("ticks ");
  ASSERT_NE(at, std::string::npos) << p.out;
  ASSERT_EQ(std::sscanf(p.out.c_str() + at, "ticks %llu frames %llu device %llu silent %llu",
                        &ticks, &frames, &device, &silent),
            4);
  EXPECT_GT(device, 0u);
  // Well over half a second of the song after the loss went on in silence.
  EXPECT_GT(silent, static_cast<unsigned long long>(k_native / 2));
  EXPECT_GT(ticks, 70u);
}

// No server at all: the player says so once, plays on in silence and ends
// on its key with its usual line. The sound libraries' probing of backends
// (PulseAudio, JACK, ALSA without a card) prints nothing.
TEST(sound_e2e_no_server, reports_once_and_plays_on) {
  char pattern[] = "/tmp/nuv-e2e-nosound-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + dir + "/no-such-socket").c_str(), 1);
  for (const char* drivers : {"pulseaudio,jack", ""}) {
    SCOPED_TRACE(std::string("SDL_AUDIODRIVER=") + drivers);
    ::setenv("SDL_AUDIODRIVER", drivers, 1);
    child_process player;
    child_process::options how;
    const std::string module = fixture("sound-opl3-stereo.nuv");
    how.argv = {player_path(), module};
    how.stdin_pipe = true;
    how.stdout_path = dir + "/player.out";
    how.stderr_path = dir + "/player.err";
    std::string error;
    ASSERT_TRUE(player.start(how, &error)) << error;
    std::this_thread::sleep_for(1000ms);
    player.write_stdin("x");
    player.close_stdin();
    const auto status = player.wait_for(10s);
    ASSERT_TRUE(status.has_value()) << "the player did not end after its key";
    EXPECT_EQ(*status, 0);
    const std::string out = read_text_file(dir + "/player.out");
    const std::string err = read_text_file(dir + "/player.err");
    EXPECT_NE(out.find(module + ": loading...playing...done.\n"), std::string::npos) << out;
    std::size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    EXPECT_EQ(lines, 1u) << err;
  }
  ::unsetenv("SDL_AUDIODRIVER");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace nuv
