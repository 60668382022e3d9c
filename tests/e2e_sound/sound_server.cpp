// Starting PulseAudio with no configuration of the machine's: no default
// script, only the native protocol and a null sink, no idle exit.
#include "sound_server.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace nuv {

namespace {

using namespace std::chrono_literals;

std::string tail_of(const std::string& text, std::size_t chars) {
  return text.size() <= chars ? text : text.substr(text.size() - chars);
}

}  // namespace

sound_server::~sound_server() {
  stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool sound_server::start(std::string* error) {
  char pattern[] = "/tmp/nuv-e2e-sound-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    *error = "cannot make a scratch folder";
    return false;
  }
  folder_ = pattern;
  const std::string run = folder_ + "/run";
  const std::string home = folder_ + "/home";
  for (const auto& dir : {run, run + "/pulse", home, folder_ + "/state"}) {
    ::mkdir(dir.c_str(), 0700);
  }
  // Everything the server and its clients look up goes to the scratch
  // folder, so that no user's sound setup is touched or used.
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::setenv("PULSE_RUNTIME_PATH", (run + "/pulse").c_str(), 1);
  ::setenv("PULSE_STATE_PATH", (folder_ + "/state").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PULSE_SERVER", ("unix:" + run + "/pulse/native").c_str(), 1);
  ::unsetenv("SDL_AUDIODRIVER");

  child_process::options how;
  how.argv = {"pulseaudio",
              "--system=false",
              "-n",
              "--daemonize=no",
              "--exit-idle-time=-1",
              "--use-pid-file=no",
              "--disable-shm=yes",
              "--load=module-native-protocol-unix",
              std::string("--load=module-null-sink sink_name=") + k_sink +
                  " rate=" + std::to_string(k_rate) + " channels=2"};
  how.stderr_path = folder_ + "/server.log";
  if (!server_.start(how, error)) return false;

  const auto give_up = std::chrono::steady_clock::now() + 15s;
  bool answering = false;
  while (!answering && std::chrono::steady_clock::now() < give_up) {
    if (!server_.running() || server_.wait_for(0ms)) break;
    answering = run_to_end({"pactl", "info"}, 5s) == 0;
    if (!answering) std::this_thread::sleep_for(100ms);
  }
  if (!answering) {
    *error = "the sound server did not come up; its log ends:\n" +
             tail_of(read_text_file(folder_ + "/server.log"), 1500);
    stop();
    return false;
  }

  // An idle null sink renders silence two seconds ahead, and a stream that
  // joins it waits that long before it is asked for more. A low-latency
  // stream of zeros keeps the sink running at a few milliseconds, as a sound
  // card's sink runs; adding zeros changes no sample of what is recorded.
  child_process::options keep;
  keep.argv = {"pacat",
               "--playback",
               "--raw",
               "--format=s16le",
               "--rate=" + std::to_string(k_rate),
               "--channels=2",
               "--latency-msec=10",
               "/dev/zero"};
  keep.stderr_path = folder_ + "/keep-alive.log";
  if (!keep_alive_.start(keep, error)) {
    stop();
    return false;
  }
  const auto settle_by = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < settle_by) {
    const std::string listing = folder_ + "/sinks.txt";
    if (run_to_end({"pactl", "list", "sinks"}, 5s, listing) == 0) {
      const std::string text = read_text_file(listing);
      const auto at = text.find("Latency: ");
      if (at != std::string::npos &&
          std::strtol(text.c_str() + at + 9, nullptr, 10) < k_settled_latency_usec) {
        return true;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  *error = "the null sink did not settle to a low latency";
  stop();
  return false;
}

void sound_server::stop() {
  if (keep_alive_.running()) keep_alive_.end(SIGTERM, 2s);
  if (server_.running()) server_.end(SIGTERM, 5s);
}

}  // namespace nuv
