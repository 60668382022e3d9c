// Key-to-silence latency of a player: records a PulseAudio monitor source
// through `pacat --record`, stamps every chunk with the time it arrived,
// runs a command (the key press) at a known moment, and finds where the
// recording falls silent after it. A sample's capture time is bounded by
// the arrival of the chunk that holds it, so the figure printed is an
// upper bound: it includes the capture path's own delay.
//
// Usage: play_latency_probe SOURCE BEFORE_S AFTER_S COMMAND...
//   SOURCE    the monitor to record (for instance nuv_bench.monitor)
//   BEFORE_S  seconds recorded before the command runs
//   AFTER_S   seconds recorded after it
// Prints "latency_ms N" from just before the command runs (or "no
// silence"), "from_delivered_ms N" from when it has returned (tmux has then
// written the key to the terminal), and "sound_before yes|no".
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int k_rate = 48000;
// Silence: every sample of both channels within this of zero ...
constexpr int k_quiet = 2;
// ... for at least this long.
constexpr double k_silence_seconds = 0.2;

double now_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stdout_fd >= 0) ::dup2(stdout_fd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

struct chunk {
  double arrived;
  std::size_t end_frame;  // frames recorded up to and including this chunk
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SOURCE BEFORE_S AFTER_S COMMAND...\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  const double before = std::atof(argv[2]);
  const double after = std::atof(argv[3]);
  const std::vector<std::string> command(argv + 4, argv + argc);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  const pid_t recorder =
      spawn({"pacat", "--record", "--raw", "--format=s16le", "--rate=" + std::to_string(k_rate),
             "--channels=2", "--latency-msec=5", "-d", source},
            pipe_fds[1]);
  ::close(pipe_fds[1]);

  std::vector<std::int16_t> samples;
  std::vector<chunk> chunks;
  std::vector<char> pending;
  const double start = now_seconds();
  double key_time = -1;
  double key_delivered = -1;  // the key command has returned: tmux has written the key
  char buffer[4096];
  for (;;) {
    const double t = now_seconds();
    if (key_time < 0 && t - start >= before) {
      key_time = now_seconds();
      const pid_t key = spawn(command, -1);
      int ignored = 0;
      ::waitpid(key, &ignored, 0);
      key_delivered = now_seconds();
    }
    if (key_time >= 0 && t - key_time >= after) break;
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    const double arrived = now_seconds();
    if (n <= 0) break;
    pending.insert(pending.end(), buffer, buffer + n);
    const std::size_t whole = pending.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 2) {
      samples.push_back(
          static_cast<std::int16_t>(static_cast<std::uint8_t>(pending[i]) |
                                    (static_cast<std::uint8_t>(pending[i + 1]) << 8)));
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    if (whole > 0) chunks.push_back({arrived, samples.size() / 2});
  }
  ::kill(recorder, SIGTERM);
  int ignored = 0;
  ::waitpid(recorder, &ignored, 0);
  if (chunks.empty() || key_time < 0) {
    std::printf("no recording\n");
    return 1;
  }

  // Frame i was captured at or before offset + i / rate: the tightest such
  // bound over all the chunks.
  double offset = 1e300;
  for (const chunk& c : chunks)
    offset = std::min(offset, c.arrived - static_cast<double>(c.end_frame - 1) / k_rate);
  const std::size_t frames = samples.size() / 2;
  const auto quiet = [&](std::size_t f) {
    return std::abs(samples[2 * f]) <= k_quiet && std::abs(samples[2 * f + 1]) <= k_quiet;
  };
  // The first frame after the key from which the recording stays silent.
  const double key_frame_time = (key_time - offset) * k_rate;
  const std::size_t from =
      key_frame_time <= 0 ? 0 : std::min(frames, static_cast<std::size_t>(key_frame_time));
  bool sound_before = false;
  for (std::size_t f = from > k_rate / 2 ? from - k_rate / 2 : 0; f < from; ++f)
    sound_before = sound_before || !quiet(f);
  const auto needed = static_cast<std::size_t>(k_silence_seconds * k_rate);
  std::size_t run = 0;
  for (std::size_t f = from; f < frames; ++f) {
    run = quiet(f) ? run + 1 : 0;
    if (run >= needed) {
      const std::size_t silent_from = f + 1 - run;
      const double heard_end = offset + static_cast<double>(silent_from) / k_rate;
      std::printf("latency_ms %.1f\n", (heard_end - key_time) * 1000.0);
      std::printf("from_delivered_ms %.1f\n", (heard_end - key_delivered) * 1000.0);
      std::printf("sound_before %s\n", sound_before ? "yes" : "no");
      return 0;
    }
  }
  std::printf("no silence\nsound_before %s\n", sound_before ? "yes" : "no");
  return 1;
}
