// The emulated PC as the player sees it: timer channel 0, the tick vector and
// the sound card, all driven by one clock, the count of audio frames made.
// Timer ticks are placed on that clock, so what a song plays and when depends
// only on how many frames have been generated, never on wall-clock time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/frame_source.h"
#include "hw/pit.h"
#include "hw/sound_card.h"
#include "platform/io_ports.h"
#include "platform/tick_vector.h"

// The chips' native frame is 288 cycles of the 14.31818 MHz crystal, and the
// timer's input clock is that crystal divided by 12 (1193181.67 Hz, quoted
// as 1193182): one frame is exactly 24 timer clocks.
inline constexpr std::uint32_t k_timer_clocks_per_frame = opl3::k_clocks_per_frame / 12;
static_assert(opl3::k_clocks_per_frame % 12 == 0);
inline constexpr double k_native_frame_rate =
    static_cast<double>(opl3::k_master_clock_hz) / opl3::k_clocks_per_frame;

class machine_clock final : public io_ports, public tick_vector, public frame_source {
 public:
  machine_clock() = default;

  // Ports 0x40 and 0x43 go to the timer, everything else to the sound card.
  void write_port(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t read_port(std::uint16_t port) override;

  // Vector 0x1C: the handler called on every tick; idle until replaced.
  tick_handler current_handler() override { return handler_; }
  void set_handler(tick_handler handler) override { handler_ = handler; }

  // Starts the timer at the present moment and the tick count from zero:
  // tick 1 comes one divisor (as the timer holds it now) later, tick K one
  // divisor after tick K-1. Called right after the song starts playing, this
  // gives the timing of a deterministic render.
  void start_ticks();
  // The live player's timer: the same clock started now, before the driver
  // hooks the vector, so that ticks run from then on as the PC's timer
  // interrupt does (the idle handler until the driver's is in place).
  void run_free() { start_ticks(); }
  // No more ticks until the next start.
  void stop_ticks() { running_ = false; }
  bool ticks_running() const { return running_; }

  // Produces native-rate stereo frames. Before each frame the ticks that are
  // due are run: tick K, at timer clock C_K, runs just before frame
  // ceil(C_K / 24), so its register writes act from that frame on; the next
  // tick is due at C_K plus the divisor that the timer holds after tick K.
  void read_frames(std::int16_t* out, std::size_t frames) override;
  double frame_rate() const override { return k_native_frame_rate; }

  // The card for the module in memory (see sound_card::select_card_type).
  void select_card_type(std::int16_t card_type) { card_.select_card_type(card_type); }

  sound_card& card() { return card_; }
  const sound_card& card() const { return card_; }
  const pit_channel0& timer() const { return pit_; }

  // Frames generated since construction.
  std::uint64_t frames_done() const { return frames_done_; }
  // Ticks run since the last start_ticks.
  std::uint64_t ticks_done() const { return ticks_done_; }
  // Timer clock, counted from construction, of the next tick (while running).
  std::uint64_t next_tick_clock() const { return next_tick_clock_; }
  // Timer clock at the start of the next frame to be generated: "now" for
  // anything the foreground does between two calls of read_frames.
  std::uint64_t clock_now() const { return frames_done_ * k_timer_clocks_per_frame; }

 private:
  void run_tick();

  pit_channel0 pit_;
  sound_card card_;
  idle_tick_vector idle_;
  tick_handler handler_ = idle_.current_handler();
  bool running_ = false;
  bool in_tick_ = false;
  std::uint64_t frames_done_ = 0;
  std::uint64_t ticks_done_ = 0;
  std::uint64_t next_tick_clock_ = 0;
};
