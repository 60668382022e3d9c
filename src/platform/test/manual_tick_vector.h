// A tick vector whose ticks come only when a test or a deterministic run
// fires them, one at a time.
#pragma once
#include <cstdint>

#include "platform/tick_vector.h"

namespace nuv {

class manual_tick_vector final : public tick_vector {
 public:
  tick_handler current_handler() override { return handler_; }
  void set_handler(tick_handler handler) override {
    handler_ = handler;
    ++handler_changes;
  }

  // One timer interrupt: calls whatever handler is installed.
  void fire() { handler_(); }

  // The handler that was in place before anyone hooked the vector; it counts
  // how often it is reached, so a test sees the chaining.
  std::uint32_t original_calls = 0;
  std::uint32_t handler_changes = 0;

 private:
  static void original(void* context) {
    ++static_cast<manual_tick_vector*>(context)->original_calls;
  }
  tick_handler handler_{&manual_tick_vector::original, this};
};

}  // namespace nuv
