// The emulated PC as the player sees it: timer channel 0, the tick vector and
// the sound card, all driven by one clock, the count of audio frames made.
// Timer ticks and port operations are placed on that clock (see pc_bus for
// the bus time each operation takes), so what a song plays and when depends
// only on how many frames have been generated, never on wall-clock time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/frame_source.h"
#include "hw/pc_bus.h"
#include "hw/sound_card.h"
#include "platform/io_ports.h"
#include "platform/tick_vector.h"

namespace nuv {

// The chips' native frame is 288 cycles of the 14.31818 MHz crystal, and the
// timer's input clock is that crystal divided by 12 (1193181.67 Hz, quoted
// as 1193182): one frame is exactly 24 timer clocks.
inline constexpr std::uint32_t k_timer_clocks_per_frame = opl3::k_clocks_per_frame / 12;
static_assert(opl3::k_clocks_per_frame % 12 == 0);
inline constexpr double k_native_frame_rate =
    static_cast<double>(opl3::k_master_clock_hz) / opl3::k_clocks_per_frame;

// The first native frame that a write at timer clock `clock` acts before.
inline constexpr std::uint64_t frame_of_clock(std::uint64_t clock) {
  return (clock + k_timer_clocks_per_frame - 1) / k_timer_clocks_per_frame;
}

class machine_clock final : public io_ports,
                            public tick_vector,
                            public frame_source,
                            private register_sink {
 public:
  // A chip write waiting for its frame.
  struct queued_write {
    std::uint64_t frame;  // acts before this frame
    sound_card::chip_register where;
    std::uint8_t value;
  };

  machine_clock();
  machine_clock(const machine_clock&) = delete;
  machine_clock& operator=(const machine_clock&) = delete;

  // Ports 0x40 and 0x43 go to the timer, everything else to the sound card,
  // each operation at its bus time.
  void write_port(std::uint16_t port, std::uint8_t value) override { bus_.write_port(port, value); }
  std::uint8_t read_port(std::uint16_t port) override { return bus_.read_port(port); }

  // Vector 0x1C: the handler called on every tick; idle until replaced.
  tick_handler current_handler() override { return bus_.current_handler(); }
  void set_handler(tick_handler handler) override { bus_.set_handler(handler); }

  // Starts the timer at the present moment and the tick count from zero:
  // tick 1 comes one divisor (as the timer holds it now) later, tick K one
  // divisor after tick K-1. Called right after the song starts playing, this
  // gives the timing of a deterministic render; the writes made before it
  // act before the next frame.
  void start_ticks() { bus_.start_ticks(); }
  // The live player's timer: the same clock started now, before the driver
  // hooks the vector, so that ticks run from then on as the PC's timer
  // interrupt does (the idle handler until the driver's is in place), and
  // every port operation of the foreground takes its bus time.
  void run_free() { start_ticks(); }
  // No more ticks until the next start.
  void stop_ticks() { bus_.stop_ticks(); }
  bool ticks_running() const { return bus_.ticks_running(); }

  // Produces native-rate stereo frames. Before each frame the ticks whose
  // handler starts by then are run and the chip writes that fall due are
  // applied: a write at timer clock t acts from frame ceil(t / 24) on.
  void read_frames(std::int16_t* out, std::size_t frames) override;
  double frame_rate() const override { return k_native_frame_rate; }

  // Runs the next tick at once, without making frames: its chip writes go to
  // the observer only, not to the chips. For runs that need no sound (the
  // length search, exports, traces); the chips fall behind for good, so a
  // run that also renders works on a snapshot.
  void run_tick_silently();
  // Told of every chip write with its clock, besides the chips; none by
  // default.
  void set_observer(register_sink* observer) { observer_ = observer; }
  register_sink* observer() const { return observer_; }
  void set_port_observer(port_observer* observer) { bus_.set_port_observer(observer); }

  // The whole machine as a plain value: a snapshot to put back into this
  // machine or another one playing the same song (muting, handler and
  // observers stay as they are).
  struct state {
    pc_bus::timing_state bus;
    sound_card card;
    std::vector<queued_write> queue;  // those not yet acted on
    std::uint64_t frames_done;
  };
  state save_state() const;
  void restore_state(const state& st);

  // The card for the module in memory (see sound_card::select_card_type).
  void select_card_type(std::int16_t card_type);
  // FM channels whose key-on never reaches the chip (see pc_bus).
  void set_muted_channels(std::uint32_t mask) { bus_.set_muted_channels(mask); }

  sound_card& card() { return card_; }
  const sound_card& card() const { return card_; }
  const pit_channel0& timer() const { return bus_.timer(); }
  const pc_bus& bus() const { return bus_; }
  pc_bus& bus() { return bus_; }

  // Frames generated since construction.
  std::uint64_t frames_done() const { return frames_done_; }
  // Ticks run since the last start_ticks.
  std::uint64_t ticks_done() const { return bus_.ticks_done(); }
  // Timer clock, counted from construction, of the next tick (while running).
  std::uint64_t next_tick_clock() const { return bus_.next_tick_clock(); }
  // Timer clock at the start of the next frame to be generated: "now" for
  // anything the foreground does between two calls of read_frames.
  std::uint64_t clock_now() const { return frames_done_ * k_timer_clocks_per_frame; }

 private:
  // Writes a busy tick of the two-chip card makes, with room to spare; the
  // queue grows past it only for a foreground reset during a long overrun.
  static constexpr std::size_t k_queue_reserve = 2048;

  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override;
  void apply_due_writes();

  pc_bus bus_;
  sound_card card_;
  std::vector<queued_write> queue_;  // in the order made, so in clock order
  std::size_t applied_ = 0;          // entries of queue_ already acted on
  std::uint64_t frames_done_ = 0;
  register_sink* observer_ = nullptr;
  bool silent_ = false;  // in run_tick_silently
};

}  // namespace nuv
