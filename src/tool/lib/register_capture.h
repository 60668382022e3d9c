// The engine's port stream turned into chip register writes with their
// moments, without making any sound: the tick machine of live play (timer
// channel 0 placing each tick one divisor after the last) and the sound
// card's port decoding, for exporters and the song length search.
#pragma once
#include <cstdint>

#include "hw/pit.h"
#include "platform/io_ports.h"
#include "platform/tick_vector.h"
#include "tool/lib/opl_stream.h"

// Index/data port pairs to register writes, wired as the card of each card
// type is: 0x388/0x389 and 0x220/0x221 reach the first chip (the two-chip
// card sends the AdLib pair to both chips), 0x222/0x223 the second OPL2 or
// the OPL3's second register array.
class opl_port_decoder {
 public:
  struct decoded {
    int count = 0;           // 0, 1 or 2 register writes
    std::uint16_t reg[2] = {0, 0};  // bit 8: second chip or register array
  };

  void select_card_type(int card_type) { hardware_ = hardware_for_card_type(card_type); }
  opl_hardware hardware() const { return hardware_; }

  // For an index port, latches and returns no write; for a data port,
  // returns the register(s) the value goes to.
  decoded write_port(std::uint16_t port, std::uint8_t value);

 private:
  opl_hardware hardware_ = opl_hardware::opl2;  // the AdLib of the empty song
  std::uint16_t latched_[2] = {0, 0};           // register selected on each chip
};

// Told of every register write as the chips receive it.
class write_listener {
 public:
  // clock: timer clocks since the song started playing; reg bit 8: second
  // chip or register array.
  virtual void on_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) = 0;

 protected:
  ~write_listener() = default;
};

class register_capture final : public io_ports, public tick_vector {
 public:
  // Timer ports to the timer model; card ports decoded and recorded.
  void write_port(std::uint16_t port, std::uint8_t value) override;
  // Status reads cost nothing and change nothing.
  std::uint8_t read_port(std::uint16_t port) override;

  tick_handler current_handler() override { return handler_; }
  void set_handler(tick_handler handler) override { handler_ = handler; }

  void select_card_type(int card_type) { decoder_.select_card_type(card_type); }
  opl_hardware hardware() const { return decoder_.hardware(); }

  // The moment playback starts: tick 1 follows one divisor (as the timer
  // holds it now) later.
  void start_ticks() { next_tick_clock_ = now_ + pit_.divisor(); }
  // Moves time to the next tick and runs the handler; the divisor the timer
  // holds afterwards places the tick after it.
  void run_tick();
  std::uint64_t now() const { return now_; }
  std::uint64_t next_tick_clock() const { return next_tick_clock_; }
  const pit_channel0& timer() const { return pit_; }

  // Where the register writes go; none for runs that only need the timing.
  void set_listener(write_listener* listener) { listener_ = listener; }

 private:
  pit_channel0 pit_;
  opl_port_decoder decoder_;
  idle_tick_vector idle_;
  tick_handler handler_ = idle_.current_handler();
  std::uint64_t now_ = 0;
  std::uint64_t next_tick_clock_ = 0;
  write_listener* listener_ = nullptr;
};
