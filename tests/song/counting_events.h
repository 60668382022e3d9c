// A stand-in for the driver's five cursor operations that counts the calls
// and keeps the bracket depth, as the driver does.
#pragma once
#include <cstdint>

#include "song/cursor_events.h"

namespace nuv {

struct counting_events final : cursor_events {
  void start_playing() override { playing = 1; }
  void stop_playing() override { playing = 0; }
  void forbid_playing() override {
    ++forbid_count;
    if (forbid_count > deepest) deepest = forbid_count;
  }
  void permit_playing() override { --forbid_count; }
  void reset_accumulated_ticks() override { ++resets; }

  int playing = 0;
  int forbid_count = 0;
  int deepest = 0;
  int resets = 0;
};

}  // namespace nuv
