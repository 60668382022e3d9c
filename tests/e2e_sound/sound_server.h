// A private PulseAudio server for one test: its own runtime folder, one null
// sink as the default output, stopped and cleaned away when the test ends.
// Clients started after start() (the player, parecord) find it through the
// environment variables it sets in this process.
#pragma once
#include <string>

#include "child_process.h"

namespace nuv {

class sound_server {
 public:
  static constexpr const char* k_sink = "nuv_e2e";
  static constexpr int k_rate = 48000;

  sound_server() = default;
  ~sound_server();
  sound_server(const sound_server&) = delete;
  sound_server& operator=(const sound_server&) = delete;

  // Starts the server and waits (bounded) until it answers. On failure
  // *error says why, with the end of the server's log.
  bool start(std::string* error);
  // Ends the server (SIGTERM, then SIGKILL); the folder stays until the
  // destructor, so that a test can still read what was left there.
  void stop();
  bool running() const { return server_.running(); }

  // A scratch folder that is removed with the server.
  const std::string& folder() const { return folder_; }

 private:
  // The sink counts as settled below this latency.
  static constexpr long k_settled_latency_usec = 100000;

  std::string folder_;
  child_process server_;
  child_process keep_alive_;
};

}  // namespace nuv
