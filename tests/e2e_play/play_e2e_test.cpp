// nuvtool play end to end, as a listener runs it: in a real terminal (a
// tmux pane) with its sound going to a private PulseAudio whose null sink
// parecord records. The screen shows the song and a time that advances;
// pause stops the time and the sound; a seek moves the time, and what is
// heard after it is the song as rendered from there; n moves on and q
// quits with the terminal put back; --loops 1 --fade 2 ends by itself; a
// resize redraws; Ctrl-Z and fg bring the sound back. Unattended: one line
// per song in a log, a status line in place on a terminal, and no sound
// said once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "sound_server.h"
#include "tone_analysis.h"

namespace nuv {

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int k_rate = sound_server::k_rate;
// A frame counts as silent when both samples are this close to zero.
constexpr int k_quiet = 2;

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::int16_t> frames_of_bytes(const std::string& raw) {
  std::vector<std::int16_t> out(raw.size() / 4 * 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                       (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
  }
  return out;
}

bool quiet_frame(const std::vector<std::int16_t>& x, std::size_t f) {
  return std::abs(x[2 * f]) <= k_quiet && std::abs(x[2 * f + 1]) <= k_quiet;
}

std::size_t frame_count(const std::vector<std::int16_t>& x) {
  return x.size() / 2;
}

// The first and last frames that are not silent; nothing if all are.
std::optional<std::pair<std::size_t, std::size_t>> sound_span(const std::vector<std::int16_t>& x,
                                                              int threshold) {
  std::size_t first = frame_count(x), last = 0;
  for (std::size_t f = 0; f < frame_count(x); ++f) {
    if (std::abs(x[2 * f]) > threshold || std::abs(x[2 * f + 1]) > threshold) {
      first = std::min(first, f);
      last = f;
    }
  }
  if (first == frame_count(x)) return std::nullopt;
  return std::make_pair(first, last);
}

// The longest run of silent frames between the first and the last sound.
struct silent_run {
  std::size_t from = 0;
  std::size_t frames = 0;
};
silent_run longest_silence(const std::vector<std::int16_t>& x) {
  const auto span = sound_span(x, 64);
  silent_run best;
  if (!span) return best;
  std::size_t run = 0;
  for (std::size_t f = span->first; f <= span->second; ++f) {
    run = quiet_frame(x, f) ? run + 1 : 0;
    if (run > best.frames) best = {f + 1 - run, run};
  }
  return best;
}

double rms_db(const std::vector<std::int16_t>& x, std::size_t from, std::size_t count) {
  double sum = 0;
  count = std::min(count, frame_count(x) > from ? frame_count(x) - from : 0);
  for (std::size_t f = from; f < from + count; ++f) {
    for (std::size_t c = 0; c < 2; ++c) sum += static_cast<double>(x[2 * f + c]) * x[2 * f + c];
  }
  if (count == 0 || sum == 0) return -200;
  return 10 * std::log10(sum / (2.0 * static_cast<double>(count))) - 20 * std::log10(32768.0);
}

// Left and right added, as doubles.
std::vector<double> mono(const std::vector<std::int16_t>& x, std::size_t from, std::size_t count) {
  std::vector<double> out;
  for (std::size_t f = from; f < from + count && f < frame_count(x); ++f)
    out.push_back(static_cast<double>(x[2 * f]) + x[2 * f + 1]);
  return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b, std::size_t at) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size() && at + i < b.size(); ++i) {
    ab += a[i] * b[at + i];
    aa += a[i] * a[i];
    bb += b[at + i] * b[at + i];
  }
  return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

// Where in `reference`, between frames `first` and `last`, the stretch
// `heard` is, to the frame: the envelopes (10 ms blocks) first, then the
// waveform around the best of them. Music repeats itself bar by bar, so the
// search stays within less than a beat of where it is expected.
struct found_at {
  std::size_t frame = 0;
  double correlation = 0;
};
found_at find_in(const std::vector<double>& heard, const std::vector<double>& reference,
                 std::size_t first, std::size_t last) {
  constexpr std::size_t k_block = k_rate / 100;
  const auto envelope = [](const std::vector<double>& x) {
    std::vector<double> e(x.size() / k_block);
    for (std::size_t i = 0; i < e.size(); ++i) {
      double s = 0;
      for (std::size_t k = 0; k < k_block; ++k) s += std::abs(x[i * k_block + k]);
      e[i] = s / k_block;
    }
    // Without its mean, so that the shape is what is compared.
    double mean = 0;
    for (double v : e) mean += v;
    mean /= static_cast<double>(std::max<std::size_t>(1, e.size()));
    for (double& v : e) v -= mean;
    return e;
  };
  const auto he = envelope(heard);
  const auto re = envelope(reference);
  // Every local best of the envelopes' match is a candidate (a beat of
  // like shape among them); the waveform decides.
  std::vector<double> coarse;
  const std::size_t first_block = first / k_block;
  for (std::size_t at = first_block; at <= last / k_block && at + he.size() <= re.size(); ++at)
    coarse.push_back(correlation(he, re, at));
  found_at found;
  found.correlation = -2;
  for (std::size_t i = 0; i < coarse.size(); ++i) {
    const bool local_best = (i == 0 || coarse[i] >= coarse[i - 1]) &&
                            (i + 1 == coarse.size() || coarse[i] >= coarse[i + 1]);
    if (!local_best || coarse[i] < 0.3) continue;
    const std::size_t centre = (first_block + i) * k_block;
    const std::size_t from = centre > 2 * k_block ? centre - 2 * k_block : 0;
    for (std::size_t at = from; at <= centre + 2 * k_block && at + heard.size() <= reference.size();
         at += 2) {
      const double c = correlation(heard, reference, at);
      if (c > found.correlation) found = {at, c};
    }
  }
  if (found.correlation > -2) {
    for (std::size_t at = found.frame > 0 ? found.frame - 1 : 0; at <= found.frame + 1; ++at) {
      const double c = correlation(heard, reference, at);
      if (c > found.correlation) found = {at, c};
    }
  }
  return found;
}

// m:ss.t or h:mm:ss.t, the first on the line.
std::optional<double> time_on(const std::string& line) {
  static const std::regex k_time(R"((?:(\d+):)?(\d+):(\d\d)\.(\d))");
  std::smatch m;
  if (!std::regex_search(line, m, k_time)) return std::nullopt;
  const double hours = m[1].matched ? std::stod(m[1]) : 0;
  return hours * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]) + std::stod(m[4]) / 10;
}

class play_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_to_end({"tmux", "-V"}, 5s) != 0) GTEST_SKIP() << "tmux is not installed";
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    dir_ = server_.folder() + "/work";
    std::filesystem::create_directories(dir_);
    socket_ = server_.folder() + "/tmux.sock";
    std::filesystem::copy_file(NUV_DEMO_MODULE, dir_ + "/demo.nuv");
    std::filesystem::copy_file(std::string(NUV_FIXTURES_DIR) + "/sound-adlib-chord.nuv",
                               dir_ + "/chord.nuv");
    // The pane's shell: the sound server's environment and nothing else of
    // this machine's.
    std::string environment;
    for (const char* name : {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME",
                             "PULSE_SERVER", "PATH"}) {
      const char* value = std::getenv(name);
      if (value != nullptr) environment += std::string(" ") + name + "=" + shell_quote(value);
    }
    const std::string shell = "cd " + shell_quote(dir_) + " && exec env -i" + environment +
                              " TERM=screen-256color LANG=C.UTF-8 PS1='$ ' bash --norc "
                              "--noprofile";
    ASSERT_EQ(
        tmux({"-f", "/dev/null", "new-session", "-d", "-s", "e2e", "-x", "100", "-y", "30", shell}),
        0);
    ASSERT_TRUE(wait_for([&] { return screen_has_line("$"); })) << screen_text();
  }

  void TearDown() override {
    if (!socket_.empty()) tmux({"kill-server"});
    if (recorder_.running()) recorder_.end(SIGINT, 3s);
  }

  int tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    return run_to_end(args, 10s);
  }
  std::string screen_text() {
    const std::string file = server_.folder() + "/screen.txt";
    run_to_end({"tmux", "-S", socket_, "capture-pane", "-p", "-t", "e2e"}, 10s, file);
    return read_text_file(file);
  }
  std::vector<std::string> screen() { return lines_of(screen_text()); }
  bool screen_has_line(const std::string& exact) {
    for (const std::string& line : screen())
      if (line == exact) return true;
    return false;
  }
  bool screen_shows(const std::string& part) {
    return screen_text().find(part) != std::string::npos;
  }
  bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    const auto until = clock_type::now() + limit;
    while (clock_type::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return condition();
  }
  void type(const std::string& line) {
    tmux({"send-keys", "-t", "e2e", "-l", "--", line});
    tmux({"send-keys", "-t", "e2e", "Enter"});
  }
  void keys(const std::string& key) { tmux({"send-keys", "-t", "e2e", key}); }
  // The time on the player's time row (the line with " / ").
  std::optional<double> shown_time() {
    for (const std::string& line : screen()) {
      if (line.find(" / ") != std::string::npos) return time_on(line);
    }
    return std::nullopt;
  }
  // nuvtool play's command line in the pane, its pid written to player.pid
  // and its exit status shown after it.
  std::string player(const std::string& args) {
    return "sh -c 'echo $$ >player.pid; exec \"$0\" \"$@\"' " + shell_quote(NUVTOOL_PATH) +
           " play " + args + "; echo EXIT=$?";
  }
  // The same through a script that outlives a Ctrl-C (an interactive shell
  // drops the rest of its line when a command dies by SIGINT), to report the
  // status; `input` for its standard input.
  std::string player_in_script(const std::string& args, const std::string& input = "") {
    const std::string script = dir_ + "/run.sh";
    std::ofstream(script) << "trap true INT\n"
                          << "sh -c 'echo $$ >player.pid; exec \"$0\" \"$@\"' \"$@\" "
                          << (input.empty() ? "" : "< " + shell_quote(input)) << "\n"
                          << "echo EXIT=$?\n";
    return "bash " + shell_quote(script) + " " + shell_quote(NUVTOOL_PATH) + " play " + args;
  }
  std::optional<int> player_pid() {
    const std::string text = read_text_file(dir_ + "/player.pid");
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }
  // The exit status once the command has ended.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    static const std::regex k_exit(R"(^EXIT=(\d+)$)");
    std::optional<int> status;
    wait_for(
        [&] {
          for (const std::string& line : screen()) {
            std::smatch m;
            if (std::regex_match(line, m, k_exit)) status = std::stoi(m[1]);
          }
          return status.has_value();
        },
        limit);
    return status;
  }
  // Echo, line mode and the signal keys are on, as a shell leaves them.
  bool terminal_restored(const std::string& tag) {
    const std::string file = dir_ + "/stty-" + tag;
    type("stty -a > " + shell_quote(file) + "; echo STTY-" + tag);
    if (!wait_for([&] { return screen_has_line("STTY-" + tag); })) return false;
    std::string words = read_text_file(file);
    for (char& c : words)
      if (c == ';' || c == '\n') c = ' ';
    const auto has = [&](const std::string& w) {
      return (" " + words + " ").find(" " + w + " ") != std::string::npos;
    };
    return has("echo") && has("icanon") && has("isig");
  }

  void start_recording() {
    child_process::options rec;
    rec.argv = {"parecord",
                std::string("--device=") + sound_server::k_sink + ".monitor",
                "--raw",
                "--format=s16le",
                "--rate=" + std::to_string(k_rate),
                "--channels=2",
                "--latency-msec=20"};
    rec.stdout_path = server_.folder() + "/recording.raw";
    rec.stderr_path = server_.folder() + "/parecord.log";
    std::string error;
    ASSERT_TRUE(recorder_.start(rec, &error)) << error;
    std::this_thread::sleep_for(500ms);
  }
  std::vector<std::int16_t> stop_recording() {
    std::this_thread::sleep_for(300ms);
    recorder_.end(SIGINT, 3s);
    return frames_of_bytes(read_text_file(server_.folder() + "/recording.raw"));
  }
  // A render of the module at the sink's rate, from its start.
  std::vector<std::int16_t> render(const std::string& module, double seconds) {
    const std::string out = server_.folder() + "/render.raw";
    EXPECT_EQ(run_to_end({NUVTOOL_PATH, "render", module, "--rate", std::to_string(k_rate),
                          "--seconds", std::to_string(seconds), "-o", out},
                         60s),
              0);
    return frames_of_bytes(read_text_file(out));
  }

  sound_server server_;
  child_process recorder_;
  std::string dir_;
  std::string socket_;
};

}  // namespace

TEST_F(play_e2e, the_screen_shows_the_name_and_a_time_that_advances) {
  start_recording();
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("Four Corners"); })) << screen_text();
  EXPECT_TRUE(screen_shows(" 1/1  demo.nuv  Four Corners"));
  EXPECT_TRUE(screen_shows("Sound Blaster with an OPL3 (stereo)"));
  EXPECT_TRUE(screen_shows("q quit"));
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > 0.3; }));
  const double first = *shown_time();
  std::this_thread::sleep_for(1s);
  const double later = shown_time().value_or(0);
  EXPECT_GT(later - first, 0.7) << screen_text();
  EXPECT_LT(later - first, 1.5);
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
  const auto heard = stop_recording();
  const auto span = sound_span(heard, 64);
  ASSERT_TRUE(span.has_value()) << "the song was heard";
  EXPECT_GT(span->second - span->first, static_cast<std::size_t>(k_rate)) << "for a second";
}

TEST_F(play_e2e, pause_stops_the_time_and_the_sound) {
  start_recording();
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > 2.0; })) << screen_text();
  keys("Space");
  ASSERT_TRUE(wait_for([&] { return screen_shows("PAUSED"); })) << screen_text();
  const double paused_at = shown_time().value_or(-1);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(shown_time().value_or(-2), paused_at) << "the time stands still";
  keys("Space");
  ASSERT_TRUE(wait_for([&] { return !screen_shows("PAUSED"); }));
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > paused_at + 1.0; }));
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
  const auto heard = stop_recording();
  // Silence for the pause (1.5 s less what the buffers still held), and
  // the song on both sides of it.
  const silent_run gap = longest_silence(heard);
  EXPECT_GT(gap.frames, static_cast<std::size_t>(1.3 * k_rate)) << "silent for " << gap.frames;
  EXPECT_LT(gap.frames, static_cast<std::size_t>(1.8 * k_rate));
  EXPECT_GT(rms_db(heard, gap.from > k_rate ? gap.from - k_rate : 0, k_rate), -45);
  EXPECT_GT(rms_db(heard, gap.from + gap.frames, k_rate), -45);
}

TEST_F(play_e2e, a_seek_moves_the_time_and_what_follows_is_the_song_from_there) {
  start_recording();
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > 3.0; })) << screen_text();
  const double before = *shown_time();
  keys("Right");
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > before + 4.5; })) << screen_text();
  const double after = *shown_time();
  EXPECT_LT(after - before, 5.6);
  std::this_thread::sleep_for(3s);
  const double at_quit = shown_time().value_or(0);
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
  const auto heard = stop_recording();

  // 1.5 s from 2.4 s before the sound ended: wholly after the seek.
  const auto span = sound_span(heard, 8);
  ASSERT_TRUE(span.has_value());
  ASSERT_GT(span->second, static_cast<std::size_t>(3 * k_rate));
  const std::size_t from = span->second - static_cast<std::size_t>(2.4 * k_rate);
  const auto stretch = mono(heard, from, static_cast<std::size_t>(1.5 * k_rate));
  const auto rendered = render(dir_ + "/demo.nuv", at_quit + 2);
  const auto reference = mono(rendered, 0, frame_count(rendered));
  // Where it should be in the song: 2.4 s before the time shown at the
  // end. Without the seek it would be 5 s earlier.
  const auto near = [&](double seconds) {
    const double earliest = std::max(0.0, seconds - 1.0) * k_rate;
    return find_in(stretch, reference, static_cast<std::size_t>(earliest),
                   static_cast<std::size_t>((seconds + 1.0) * k_rate));
  };
  const found_at found = near(at_quit - 2.4);
  EXPECT_GT(found.correlation, 0.9)
      << "the recording is the render from there, sample for sample; before " << before << " after "
      << after << " at the end " << at_quit;
  const double song_time = static_cast<double>(found.frame) / k_rate;
  EXPECT_NEAR(song_time, at_quit - 2.4, 0.4);
  EXPECT_LT(near(at_quit - 2.4 - 5).correlation, 0.7) << "and not the song where it was";
  const std::vector<std::int16_t> same(
      rendered.begin() + static_cast<std::ptrdiff_t>(2 * found.frame),
      rendered.begin() + static_cast<std::ptrdiff_t>(2 * found.frame + 3 * k_rate));
  const std::vector<std::int16_t> here(
      heard.begin() + static_cast<std::ptrdiff_t>(2 * from),
      heard.begin() + static_cast<std::ptrdiff_t>(2 * from + 3 * k_rate));
  for (std::size_t c = 0; c < 2; ++c) {
    const auto h = one_channel(here, c);
    const auto r = one_channel(same, c);
    EXPECT_NEAR(rms_dbfs(h), rms_dbfs(r), 0.5);
    const auto hs = average_spectrum(h, k_rate, 4096);
    const auto rs = average_spectrum(r, k_rate, 4096);
    for (const peak& p : find_peaks(rs, 20)) {
      EXPECT_NEAR(level_near(hs, p.hz, 2), level_near(rs, p.hz, 2), 2.0) << p.hz << " Hz";
    }
  }
}

TEST_F(play_e2e, n_moves_on_to_the_next_file_and_q_quits_with_the_terminal_restored) {
  std::filesystem::copy_file(dir_ + "/demo.nuv", dir_ + "/a.nuv");
  std::filesystem::copy_file(dir_ + "/chord.nuv", dir_ + "/b.nuv");
  type(player("a.nuv b.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows(" 1/2  a.nuv  Four Corners"); })) << screen_text();
  keys("n");
  ASSERT_TRUE(wait_for([&] { return screen_shows(" 2/2  b.nuv"); })) << screen_text();
  EXPECT_TRUE(screen_shows("AdLib (one OPL2, mono)"));
  keys("q");
  EXPECT_EQ(wait_exit(), 0) << screen_text();
  EXPECT_FALSE(screen_shows("2/2")) << "the shell's screen is back: " << screen_text();
  EXPECT_TRUE(terminal_restored("q"));
}

TEST_F(play_e2e, esc_and_ctrl_c_quit_too) {
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("Four Corners"); })) << screen_text();
  keys("Escape");
  EXPECT_EQ(wait_exit(), 0) << screen_text();
  type("clear");
  type(player_in_script("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("Four Corners"); })) << screen_text();
  keys("C-c");
  EXPECT_EQ(wait_exit(), 128 + SIGINT) << screen_text();
  EXPECT_TRUE(terminal_restored("ctrl-c"));
}

TEST_F(play_e2e, loops_1_fade_2_ends_by_itself_after_the_length_and_the_fade) {
  // chord.nuv: 1.386 s, looping from its first tick; one pass, then 2 s.
  constexpr double k_expected = 1.386 + 2.0;
  start_recording();
  const auto typed = clock_type::now();
  type(player("--loops 1 --fade 2 chord.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("chord.nuv"); })) << screen_text();
  EXPECT_TRUE(screen_shows("fade out") || screen_shows("loop 1/1")) << screen_text();
  EXPECT_EQ(wait_exit(15s), 0) << screen_text();
  const double took = std::chrono::duration<double>(clock_type::now() - typed).count();
  EXPECT_GT(took, k_expected);
  EXPECT_LT(took, k_expected + 2.5);
  const auto heard = stop_recording();
  const auto span = sound_span(heard, 4);
  ASSERT_TRUE(span.has_value());
  const double sounded = static_cast<double>(span->second - span->first) / k_rate;
  EXPECT_NEAR(sounded, k_expected, 0.2);
  // Faded: the last half second well below the first second.
  const double start_db = rms_db(heard, span->first + k_rate / 5, k_rate);
  const double end_db = rms_db(heard, span->second - k_rate / 2, k_rate / 2);
  EXPECT_LT(end_db, start_db - 12) << start_db << " dB at first, " << end_db << " dB at the end";
}

TEST_F(play_e2e, a_resize_redraws_the_screen_for_the_new_size) {
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("Four Corners"); })) << screen_text();
  const auto help_at_bottom = [&](std::size_t rows) {
    const auto lines = screen();
    return lines.size() == rows && lines.back().rfind(" space pause", 0) == 0;
  };
  EXPECT_TRUE(wait_for([&] { return help_at_bottom(30); })) << screen_text();
  EXPECT_FALSE(screen_shows("+2"));
  // Narrower and lower: 13 of the 15 tracks, the key help on the last row.
  tmux({"resize-window", "-t", "e2e", "-x", "60", "-y", "20"});
  EXPECT_TRUE(wait_for([&] { return help_at_bottom(20) && screen_shows("+2"); })) << screen_text();
  EXPECT_TRUE(screen_shows(" 1/1  demo.nuv  Four Corners"));
  for (const std::string& line : screen()) EXPECT_EQ(line.find("  ch 1 L"), std::string::npos);
  // Wide again: every track, with its instrument and effects.
  tmux({"resize-window", "-t", "e2e", "-x", "200", "-y", "40"});
  EXPECT_TRUE(wait_for([&] { return help_at_bottom(40) && screen_shows("ch 15 R"); }))
      << screen_text();
  EXPECT_FALSE(screen_shows("+2"));
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
}

TEST_F(play_e2e, ctrl_z_suspends_with_the_terminal_restored_and_fg_brings_the_sound_back) {
  start_recording();
  type(player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > 2.0; })) << screen_text();
  const auto pid = player_pid();
  ASSERT_TRUE(pid.has_value()) << screen_text();
  keys("C-z");
  ASSERT_TRUE(wait_for([&] { return screen_shows("Stopped"); })) << screen_text();
  const auto state = [&] {
    const std::string stat = read_text_file("/proc/" + std::to_string(*pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  };
  EXPECT_EQ(state(), 'T') << "stopped";
  EXPECT_EQ(wait_exit(), 128 + SIGTSTP) << "the shell has the terminal";
  EXPECT_TRUE(terminal_restored("stopped"));
  std::this_thread::sleep_for(1500ms);
  type("clear; fg; echo EXIT=$?");
  ASSERT_TRUE(wait_for([&] { return screen_shows("Four Corners"); })) << screen_text();
  const double back = shown_time().value_or(0);
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > back + 1.5; })) << screen_text();
  EXPECT_FALSE(screen_shows("no sound")) << "the stop was not taken for a lost device";
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
  const auto heard = stop_recording();
  // Silent while stopped, and the song heard again after fg.
  const silent_run gap = longest_silence(heard);
  EXPECT_GT(gap.frames, static_cast<std::size_t>(1.3 * k_rate)) << "silent for " << gap.frames;
  EXPECT_GT(rms_db(heard, gap.from + gap.frames, k_rate), -45) << "sound after fg";
}

TEST_F(play_e2e, unattended_one_line_per_song_in_a_log_and_in_the_background) {
  std::filesystem::copy_file(dir_ + "/chord.nuv", dir_ + "/a.nuv");
  std::filesystem::copy_file(dir_ + "/chord.nuv", dir_ + "/b.nuv");
  type(player("--loops 1 --fade 0 a.nuv b.nuv > log.txt 2> err.txt"));
  EXPECT_EQ(wait_exit(15s), 0) << screen_text();
  const auto log = lines_of(read_text_file(dir_ + "/log.txt"));
  ASSERT_EQ(log.size(), 2u) << read_text_file(dir_ + "/log.txt");
  EXPECT_EQ(log[0], "[1/2] a.nuv: sound adlib chord  0:01.3");
  EXPECT_EQ(log[1], "[2/2] b.nuv: sound adlib chord  0:01.3");
  EXPECT_EQ(read_text_file(dir_ + "/err.txt"), "");

  // In the background, and under nohup: no stop for reading the terminal.
  type("clear; " + std::string(NUVTOOL_PATH) +
       " play --loops 1 --fade 0 a.nuv > bg.txt & wait $!; echo EXIT=$?");
  EXPECT_EQ(wait_exit(15s), 0) << screen_text();
  EXPECT_EQ(read_text_file(dir_ + "/bg.txt"), "[1/1] a.nuv: sound adlib chord  0:01.3\n");
  type("clear; nohup " + std::string(NUVTOOL_PATH) +
       " play --loops 1 --fade 0 b.nuv & wait $!; echo EXIT=$?");
  EXPECT_EQ(wait_exit(15s), 0) << screen_text();
  EXPECT_EQ(read_text_file(dir_ + "/nohup.out"), "[1/1] b.nuv: sound adlib chord  0:01.3\n");
}

TEST_F(play_e2e, unattended_on_a_terminal_one_status_line_in_place) {
  type(player_in_script("--loops 1 --fade 1 demo.nuv chord.nuv", "/dev/null"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("[1/2] demo.nuv: Four Corners  0:0"); }))
      << screen_text();
  const auto rows_with = [&](const std::string& part) {
    int n = 0;
    for (const std::string& line : screen()) n += line.find(part) != std::string::npos;
    return n;
  };
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(rows_with("[1/2]"), 1) << "written over in place: " << screen_text();
  EXPECT_TRUE(screen_shows("/ 1:05.3  order 0 line"));
  keys("C-c");
  EXPECT_EQ(wait_exit(), 128 + SIGINT) << screen_text();
  EXPECT_EQ(rows_with("[1/2]"), 1);
}

TEST_F(play_e2e, no_sound_is_said_once_and_the_song_plays_on_silently) {
  server_.stop();
  type(player("--no-ui --loops 1 --fade 0 chord.nuv > out.txt 2> err.txt"));
  EXPECT_EQ(wait_exit(15s), 0) << screen_text();
  const auto err = lines_of(read_text_file(dir_ + "/err.txt"));
  ASSERT_EQ(err.size(), 1u) << read_text_file(dir_ + "/err.txt");
  EXPECT_TRUE(
      std::regex_match(err[0], std::regex(R"(nuvtool play: no sound \(.+\); playing on silently)")))
      << err[0];
  EXPECT_EQ(read_text_file(dir_ + "/out.txt"), "[1/1] chord.nuv: sound adlib chord  0:01.3\n");
  // On the screen: said there, and the time goes on.
  type("clear; " + player("demo.nuv"));
  ASSERT_TRUE(wait_for([&] { return screen_shows("no sound ("); }, 15s)) << screen_text();
  const double first = shown_time().value_or(0);
  ASSERT_TRUE(wait_for([&] { return shown_time().value_or(0) > first + 1.0; })) << screen_text();
  keys("q");
  EXPECT_EQ(wait_exit(), 0);
}

}  // namespace nuv
