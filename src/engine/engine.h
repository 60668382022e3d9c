// The engine every front end plays through: one loaded song with its driver
// and the emulated machine (timer, bus time, sound card), started as the
// player starts it. It makes native frames, or runs ticks without sound for
// the length search, traces and exports; it mutes channels, tells where the
// song is, takes snapshots of its whole state and seeks exactly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "driver/music_driver.h"
#include "engine/song_length.h"
#include "hw/machine_clock.h"
#include "platform/file_reader.h"
#include "song/song.h"

namespace nuv {

// Told of a capture's register writes, and asked before each tick.
class capture_listener : public register_sink {
 public:
  // Tick `tick` (from 1) fires at timer clock `clock` and its handler would
  // start at `start`: true to run it, false to end the capture there.
  virtual bool before_tick(std::uint64_t tick, std::uint64_t clock, std::uint64_t start) = 0;

 protected:
  ~capture_listener() = default;
};

// Where playback is: the native frames made, the ticks run, and the line
// that the last tick played.
struct engine_position {
  std::uint64_t frame = 0;
  std::uint64_t tick = 0;
  std::uint16_t order_position = 0;
  std::uint16_t block = 0;
  std::uint16_t line = 0;
  double seconds() const { return static_cast<double>(frame) / k_native_frame_rate; }
};

class engine {
 public:
  // Seeking keeps a snapshot of the whole state every this many native
  // frames (one second) of song time, made as rendering passes it.
  static constexpr std::uint64_t k_snapshot_frames = 49716;

  // The empty song on a machine at power-on; nothing plays.
  engine();
  ~engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  // Loads a module and starts it as the player does: the timer hooked, the
  // chip reset, the module loaded, its card put in, the chip set up,
  // playback started, the timer running. False when it is not a module (a
  // damaged one included): the empty song then stays, not playing. Call it
  // once, on a fresh engine.
  bool open(std::span<const std::uint8_t> module);
  bool open(file_reader& module);

  const song& loaded_song() const { return *song_; }
  const music_driver& driver() const { return *driver_; }
  const machine_clock& machine() const { return *machine_; }
  bool is_playing() const { return driver_->playing != 0; }

  // Native stereo frames, interleaved left, right (the card's mix).
  void render(std::int16_t* out, std::size_t frames);

  // Runs the next tick without making sound: its writes reach the observers,
  // not the chips. For runs that never render (length, trace, export).
  void run_tick();
  std::uint64_t ticks_done() const { return machine_->ticks_done(); }
  // C and S of the next tick (see pc_bus).
  std::uint64_t next_tick_clock() const { return machine_->next_tick_clock(); }
  std::uint64_t next_handler_start() const { return machine_->bus().next_handler_start(); }
  // The song's register writes from the start, without sound: those of the
  // start-up (the chip reset and set-up, at clock 0), then each tick's as
  // long as the listener wants. Returns the clock at which the capture
  // ends: where the handler of the first tick not run would start. The
  // engine is put back as it was.
  std::uint64_t capture(capture_listener& listener);
  // The player's last steps after the ticks: playback stopped and the chip
  // reset, issued when the next tick would fire, then the timer unhooked.
  void close_song();

  // Bit c: FM channel c's key-on never reaches its chip.
  void set_muted_channels(std::uint32_t mask) { machine_->set_muted_channels(mask); }
  std::uint32_t muted_channels() const { return machine_->bus().muted_channels(); }
  // Told of every chip register write, or of every port operation, with its
  // clock; none by default. Set them before open to see the start-up too.
  void set_register_observer(register_sink* observer) { machine_->set_observer(observer); }
  void set_port_observer(port_observer* observer) { machine_->set_port_observer(observer); }

  engine_position position() const;

  // The whole playing state as a plain value, a few KB: it can be put back
  // into this engine, or into another engine that has opened the same
  // module. Muting and observers are not part of it.
  struct snapshot {
    music_driver::playing_state driver;
    std::uint16_t position = 0;
    std::uint16_t block = 0;
    std::uint16_t line = 0;
    std::uint16_t tempo = 0;
    std::uint16_t speed = 0;
    // Each track cursor as its offset into the block's track data; -1 none.
    std::int64_t cursor_offset[song::k_max_tracks] = {};
    machine_clock::state machine;
  };
  snapshot save() const;
  void restore(const snapshot& state);

  // The song's length, musical loop and exact repeat, found once (on a
  // snapshot of the start; the engine is put back as it was).
  const song_length& length();

  // Exact seeking: afterwards the engine makes exactly the frames that an
  // uninterrupted render from the start makes from `frame` on. From the
  // nearest snapshot at or before it, it renders forward (making the
  // snapshots it passes).
  void seek_frame(std::uint64_t frame);
  // The native frame at which the first tick that plays line `line` of
  // order position `position` acts; none if playback never gets there
  // within the length search's bound.
  std::optional<std::uint64_t> frame_of_line(std::uint16_t position, std::uint16_t line);
  // Snapshots made so far, by frame (every k_snapshot_frames).
  std::size_t snapshot_count() const { return snapshots_.size(); }
  // Whether rendering makes snapshots (on by default; about 7 KB a second
  // of song, so a render of many hours that never seeks goes without).
  void keep_snapshots(bool keep) { keep_snapshots_ = keep; }
  // Takes the snapshots another engine (same module) has made, for frames
  // this one has none of.
  void adopt_snapshots(const std::vector<snapshot>& made);
  const std::vector<snapshot>& snapshots() const { return snapshots_; }

 private:
  void render_span(std::int16_t* out, std::size_t frames);
  // Keeps the start-up's writes, for captures, and passes them on.
  class startup_recorder;
  struct recorded_write {
    std::uint64_t clock;
    std::uint16_t reg;
    std::uint8_t value;
  };

  std::unique_ptr<machine_clock> machine_;
  std::unique_ptr<music_driver> driver_;
  std::unique_ptr<song> song_;
  std::vector<snapshot> snapshots_;  // snapshots_[i] at frame i * k_snapshot_frames
  std::optional<song_length> length_;
  std::vector<recorded_write> startup_writes_;
  bool opened_ = false;
  bool keep_snapshots_ = true;
};

}  // namespace nuv
