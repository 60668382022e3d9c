// The engine's start-up, frames, silent ticks, snapshots and seeking.
#include "engine/engine.h"

#include <algorithm>

#include "engine/player_steps.h"

namespace nuv {

// The song is built on a reference to the driver, so the driver must exist first. The same machine
// clock fills both arguments of connect.
engine::engine()
    : machine_(std::make_unique<machine_clock>()),
      driver_(std::make_unique<music_driver>()),
      song_(std::make_unique<song>(*driver_)) {
  driver_->attach_song(*song_);
  driver_->connect(*machine_, *machine_);
}

engine::~engine() = default;

bool engine::open(std::span<const std::uint8_t> module) {
  memory_file_reader reader(module);
  return open(reader);
}

// Records each register write with its clock and passes it on to the observer that was there
// before, if there was one. It holds a reference to the caller's vector, which must outlive it.
class engine::startup_recorder final : public register_sink {
 public:
  startup_recorder(std::vector<recorded_write>& into, register_sink* next)
      : into_(into), next_(next) {}
  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    into_.push_back({clock, reg, value});
    if (next_ != nullptr) next_->on_register_write(clock, reg, value);
  }

 private:
  std::vector<recorded_write>& into_;
  register_sink* next_;
};

// Works once per engine: opened_ is set before loading, so even a failed load makes later calls
// return false. After a failure snapshots_ stays empty, which the other methods take as the sign
// that there is no song to play.
bool engine::open(file_reader& module) {
  if (opened_) return false;
  opened_ = true;
  register_sink* observer = machine_->observer();
  startup_recorder recorder(startup_writes_, observer);
  machine_->set_observer(&recorder);
  hook_timer_and_reset(*driver_);
  const bool loaded = load_song(*song_, module);
  if (loaded) {
    const auto select = [](std::int16_t card_type, void* machine) {
      static_cast<machine_clock*>(machine)->select_card_type(card_type);
    };
    start_song(*driver_, *song_, {select, machine_.get()});
    machine_->start_ticks();
  }
  // The recorder lives on this stack frame, so the old observer must be put back on both the
  // success and the failure path before returning.
  machine_->set_observer(observer);
  if (!loaded) return false;
  // Entry 0 is the state right after start-up. From here on entry i must stand for frame i *
  // k_snapshot_frames, because seek_frame finds entries by that index.
  snapshots_.push_back(save());
  return true;
}

// Replays the song from the start into the listener, then returns the engine to where it was. The
// result is the clock of the next handler start when the listener stopped, or 0 without a song.
std::uint64_t engine::capture(capture_listener& listener) {
  if (snapshots_.empty()) return 0;
  register_sink* observer = machine_->observer();
  port_observer* ports = machine_->bus().port_observer_of();
  machine_->set_port_observer(nullptr);
  const snapshot here = save();
  restore(snapshots_.front());
  // These writes happened before snapshot 0 was taken, so running ticks from it cannot produce
  // them again; they are replayed from the record.
  for (const recorded_write& w : startup_writes_)
    listener.on_register_write(w.clock, w.reg, w.value);
  machine_->set_observer(&listener);
  // Only before_tick returning false ends this loop, so for a song that repeats the listener must
  // set its own limit.
  for (std::uint64_t tick = 1; listener.before_tick(tick, next_tick_clock(), next_handler_start());
       ++tick) {
    run_tick();
  }
  // Read before the restore below, which rewinds the machine.
  const std::uint64_t end = next_handler_start();
  machine_->set_observer(observer);
  machine_->set_port_observer(ports);
  restore(here);
  return end;
}

void engine::render_span(std::int16_t* out, std::size_t frames) {
  machine_->read_frames(out, frames);
}

// Splits the request so that a span ends exactly on the first boundary without a snapshot. If
// k_snapshot_frames were 1000, at 2500 with 3 snapshots the next boundary is 3000 and 3000 / 1000
// == 3, so at most 500 frames are rendered before the state is saved.
void engine::render(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const std::uint64_t at = machine_->frames_done();
    // Stop at the next snapshot boundary that has no snapshot yet.
    const std::uint64_t next_boundary = (at / k_snapshot_frames + 1) * k_snapshot_frames;
    std::size_t n = frames;
    if (keep_snapshots_ && next_boundary / k_snapshot_frames == snapshots_.size() &&
        !snapshots_.empty()) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, next_boundary - at));
    }
    render_span(out, n);
    out += n * k_frame_samples;
    frames -= n;
    const std::uint64_t now = machine_->frames_done();
    // The size check keeps index and frame in step: a boundary passed again after seeking back is
    // not stored twice.
    if (!snapshots_.empty() && now % k_snapshot_frames == 0 &&
        now / k_snapshot_frames == snapshots_.size()) {
      snapshots_.push_back(save());
    }
  }
}

void engine::run_tick() {
  machine_->run_tick_silently();
}

void engine::close_song() {
  machine_->bus().set_foreground_clock(machine_->next_tick_clock());
  stop_song(*driver_);
  unhook_timer(*driver_);
}

engine_position engine::position() const {
  engine_position p;
  p.frame = machine_->frames_done();
  p.tick = machine_->ticks_done();
  p.order_position = song_->current_position;
  p.block = song_->current_block;
  p.line = song_->current_line;
  return p;
}

// Track cursors are stored as byte offsets into the current block's tracks, not as pointers, so a
// snapshot also fits another engine that has loaded the same module. An offset of -1 stands for no
// cursor.
engine::snapshot engine::save() const {
  snapshot st;
  st.driver = driver_->save_state();
  st.position = song_->current_position;
  st.block = song_->current_block;
  st.line = song_->current_line;
  st.tempo = song_->tempo;
  st.speed = song_->speed;
  const block* b =
      song_->current_block < song::k_max_blocks ? song_->blocks[song_->current_block] : nullptr;
  for (std::size_t t = 0; t < song::k_max_tracks; ++t) {
    const unsigned char* cursor = song_->track_cursors[t];
    st.cursor_offset[t] =
        cursor == nullptr || b == nullptr || b->tracks[t] == nullptr ? -1 : cursor - b->tracks[t];
  }
  st.machine = machine_->save_state();
  return st;
}

void engine::restore(const snapshot& st) {
  const tick_handler ours = driver_->old_timer_vector;
  driver_->restore_state(st.driver);
  // The handler the driver chains to is this machine's idle one.
  driver_->old_timer_vector = ours;
  // Starts from the song's present cursor state, so fields the snapshot does not carry keep their
  // values.
  song::cursor_state cursor = song_->save_cursor();
  cursor.current_position = st.position;
  cursor.current_block = st.block;
  cursor.current_line = st.line;
  cursor.tempo = st.tempo;
  cursor.speed = st.speed;
  const block* b = st.block < song::k_max_blocks ? song_->blocks[st.block] : nullptr;
  for (std::size_t t = 0; t < song::k_max_tracks; ++t) {
    // A null cursor makes play_one_line pass the track over; the end pointer is still set when the
    // track exists.
    if (st.cursor_offset[t] < 0 || b == nullptr || b->tracks[t] == nullptr) {
      cursor.track_cursors[t] = nullptr;
      cursor.track_ends[t] =
          b != nullptr && b->tracks[t] != nullptr ? b->tracks[t] + b->track_bytes[t] : nullptr;
      continue;
    }
    cursor.track_cursors[t] = b->tracks[t] + st.cursor_offset[t];
    cursor.track_ends[t] = b->tracks[t] + b->track_bytes[t];
  }
  song_->restore_cursor(cursor);
  machine_->restore_state(st.machine);
}

// Measured on the first call and kept for good, so open must come first. Observers are detached so
// that they see none of the measuring run.
const song_length& engine::length() {
  if (!length_) {
    register_sink* observer = machine_->observer();
    port_observer* ports = machine_->bus().port_observer_of();
    machine_->set_observer(nullptr);
    machine_->set_port_observer(nullptr);
    length_ = snapshots_.empty() ? song_length{} : measure_song_length(*this);
    machine_->set_observer(observer);
    machine_->set_port_observer(ports);
  }
  return *length_;
}

// Restores the last stored snapshot at or before the target, then renders into a scratch buffer up
// to the exact frame. With 1000 frames per snapshot and 4 stored, frame 5300 uses entry 3, at
// 3000; an engine already at 4200 just carries on, one at 5400 goes back to 3000.
void engine::seek_frame(std::uint64_t frame) {
  if (snapshots_.empty()) return;
  const std::uint64_t now = machine_->frames_done();
  const std::size_t nearest = static_cast<std::size_t>(
      std::min<std::uint64_t>(frame / k_snapshot_frames, snapshots_.size() - 1));
  const std::uint64_t from = nearest * k_snapshot_frames;
  // Go on from where the engine is when that is nearer than the snapshot.
  if (!(now <= frame && now >= from)) restore(snapshots_[nearest]);
  constexpr std::size_t k_block = 4096;
  std::int16_t scratch[k_block * k_frame_samples];
  while (machine_->frames_done() < frame) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(k_block, frame - machine_->frames_done()));
    // Going through render rather than render_span lets snapshots be stored on the way, which
    // shortens later seeks.
    render(scratch, n);
  }
}

// Plays silently from the start until the line is first reached, then puts the engine back. Gives
// no value if the song stops first or the search bound is passed, which also ends the search in a
// looping song.
std::optional<std::uint64_t> engine::frame_of_line(std::uint16_t position, std::uint16_t line) {
  if (snapshots_.empty()) return std::nullopt;
  register_sink* observer = machine_->observer();
  port_observer* ports = machine_->bus().port_observer_of();
  machine_->set_observer(nullptr);
  machine_->set_port_observer(nullptr);
  const snapshot here = save();
  restore(snapshots_.front());
  std::optional<std::uint64_t> found;
  while (driver_->playing != 0 && machine_->next_tick_clock() <= k_length_search_bound_clocks) {
    // Taken before the tick runs, because running it moves next_tick_clock on.
    const std::uint64_t clock = machine_->next_tick_clock();
    run_tick();
    // The tick after which the line's tick count is 2 was the line's first.
    if (driver_->accumulated_ticks == 2 && song_->current_position == position &&
        song_->current_line == line) {
      found = frame_of_clock(clock);
      break;
    }
  }
  restore(here);
  machine_->set_observer(observer);
  machine_->set_port_observer(ports);
  return found;
}

// Adds only entries beyond those already held: with 3 here and 5 made, entries 3 and 4 are
// appended. They must come from the same module, as their cursor offsets are applied to this
// song's blocks.
void engine::adopt_snapshots(const std::vector<snapshot>& made) {
  for (std::size_t i = snapshots_.size(); i < made.size(); ++i) snapshots_.push_back(made[i]);
}

}  // namespace nuv
