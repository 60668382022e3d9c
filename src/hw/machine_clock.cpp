// Ticks placed on the frame clock, between frames.
#include "hw/machine_clock.h"

#include <algorithm>

void machine_clock::write_port(std::uint16_t port, std::uint8_t value) {
  if (!pit_channel0::is_pit_port(port)) {
    card_.write_port(port, value);
    return;
  }
  const std::uint32_t loads_before = pit_.loads();
  pit_.write(port, value);
  // A count loaded from outside a tick restarts the counter at once, as the
  // timer does when it is given a control byte and a new count. Inside a tick
  // the next tick is placed from the tick's own clock once it has returned.
  if (running_ && !in_tick_ && pit_.loads() != loads_before) {
    next_tick_clock_ = clock_now() + pit_.divisor();
  }
}

std::uint8_t machine_clock::read_port(std::uint16_t port) {
  // The player never reads the timer back; its counter ports read as a bus
  // that nothing drives.
  if (pit_channel0::is_pit_port(port)) return sound_card::k_floating_bus;
  return card_.read_port(port);
}

void machine_clock::start_ticks() {
  running_ = true;
  ticks_done_ = 0;
  next_tick_clock_ = clock_now() + pit_.divisor();
}

void machine_clock::run_tick() {
  in_tick_ = true;
  ++ticks_done_;
  const std::uint64_t this_tick = next_tick_clock_;
  handler_();
  in_tick_ = false;
  // The handler may have reprogrammed the timer; the new divisor governs the
  // time to the next tick.
  if (running_) next_tick_clock_ = this_tick + pit_.divisor();
}

void machine_clock::read_frames(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    std::size_t chunk = frames;
    if (running_) {
      const std::uint64_t due_frame =
          (next_tick_clock_ + k_timer_clocks_per_frame - 1) / k_timer_clocks_per_frame;
      if (due_frame <= frames_done_) {
        run_tick();
        continue;
      }
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(frames, due_frame - frames_done_));
    }
    card_.generate(out, chunk);
    out += chunk * k_channels;
    frames -= chunk;
    frames_done_ += chunk;
  }
}
