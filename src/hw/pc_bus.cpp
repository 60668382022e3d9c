// Port operations placed on the timer clock, ticks placed by the timer.
#include "hw/pc_bus.h"

namespace nuv {

namespace {
constexpr std::uint8_t k_key_on = 0x20;  // B0 bit 5
// Register 0xBD, rhythm mode: bit 4 bass drum (channel 6), bits 3 and 0
// snare and hi-hat (channel 7), bits 2 and 1 tom-tom and cymbal (channel 8).
constexpr std::uint8_t k_drums_of_channel6 = 0x10;
constexpr std::uint8_t k_drums_of_channel7 = 0x09;
constexpr std::uint8_t k_drums_of_channel8 = 0x06;
}  // namespace

std::uint8_t pc_bus::mute_filter(std::uint16_t reg, std::uint8_t value, std::uint32_t muted) {
  if (muted == 0) return value;
  const unsigned bank = (reg >> 8) & 1u;
  const unsigned r = reg & 0xFFu;
  if (r >= 0xB0 && r <= 0xB8) {
    const unsigned channel = bank * 9 + (r - 0xB0);
    if ((muted >> channel) & 1u) value = static_cast<std::uint8_t>(value & ~k_key_on);
  } else if (r == 0xBD) {
    const unsigned base = bank * 9;
    if ((muted >> (base + 6)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel6);
    if ((muted >> (base + 7)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel7);
    if ((muted >> (base + 8)) & 1u) value = static_cast<std::uint8_t>(value & ~k_drums_of_channel8);
  }
  return value;
}

std::uint64_t pc_bus::take_operation_clock() {
  if (!in_tick_ && !timed_foreground_) {
    last_operation_ = foreground_clock_;
    return last_operation_;
  }
  const std::uint64_t earliest = in_tick_ ? tick_clock_ : foreground_clock_;
  last_operation_ = bus_free_ > earliest ? bus_free_ : earliest;
  bus_free_ = last_operation_ + k_bus_clocks_per_operation;
  return last_operation_;
}

void pc_bus::write_port(std::uint16_t port, std::uint8_t value) {
  const std::uint64_t clock = take_operation_clock();
  if (port_observer_ != nullptr) port_observer_->on_port(clock, true, port, value);
  if (pit_channel0::is_pit_port(port)) {
    const std::uint32_t loads_before = pit_.loads();
    pit_.write(port, value);
    // A count loaded from outside a tick restarts the counter at once, as
    // the timer does when it is given a control byte and a new count.
    // Inside a tick the next tick is placed from the tick's own clock once
    // the handler has returned.
    if (running_ && !in_tick_ && pit_.loads() != loads_before)
      next_tick_clock_ = clock + pit_.divisor();
    return;
  }
  const card_ports::decoded d = ports_.write_port(port, value);
  if (sink_ == nullptr) return;
  for (int i = 0; i < d.count; ++i)
    sink_->on_register_write(clock, d.reg[i], mute_filter(d.reg[i], value, muted_));
}

std::uint8_t pc_bus::read_port(std::uint16_t port) {
  const std::uint64_t clock = take_operation_clock();
  if (port_observer_ != nullptr) port_observer_->on_port(clock, false, port, 0);
  // The player never reads the timer back; its counter ports read as a bus
  // that nothing drives.
  if (pit_channel0::is_pit_port(port)) return k_floating_bus;
  return ports_.read_port(port);
}

void pc_bus::start_ticks() {
  running_ = true;
  timed_foreground_ = true;
  ticks_done_ = 0;
  next_tick_clock_ = foreground_clock_ + pit_.divisor();
}

void pc_bus::run_tick() {
  tick_clock_ = next_tick_clock_;
  handler_start_ = next_handler_start();
  in_tick_ = true;
  ++ticks_done_;
  handler_();
  in_tick_ = false;
  // The handler may have reprogrammed the timer; the new divisor governs the
  // time to the next tick.
  if (running_) next_tick_clock_ = tick_clock_ + pit_.divisor();
}

pc_bus::timing_state pc_bus::save_timing() const {
  return {pit_,
          ports_,
          running_,
          timed_foreground_,
          tick_clock_,
          handler_start_,
          foreground_clock_,
          bus_free_,
          last_operation_,
          next_tick_clock_,
          ticks_done_};
}

void pc_bus::restore_timing(const timing_state& st) {
  pit_ = st.pit;
  ports_ = st.ports;
  running_ = st.running;
  timed_foreground_ = st.timed_foreground;
  in_tick_ = false;
  tick_clock_ = st.tick_clock;
  handler_start_ = st.handler_start;
  foreground_clock_ = st.foreground_clock;
  bus_free_ = st.bus_free;
  last_operation_ = st.last_operation;
  next_tick_clock_ = st.next_tick_clock;
  ticks_done_ = st.ticks_done;
}

}  // namespace nuv
