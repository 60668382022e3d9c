// Ticks and chip writes placed on the frame clock, between frames.
#include "hw/machine_clock.h"

#include <algorithm>
#include <limits>

namespace nuv {

machine_clock::machine_clock() {
  queue_.reserve(k_queue_reserve);
  bus_.set_sink(this);
}

void machine_clock::select_card_type(std::int16_t card_type) {
  bus_.select_card_type(card_type);
  card_.select_card_type(card_type);
}

void machine_clock::run_tick_silently() {
  silent_ = true;
  bus_.run_tick();
  silent_ = false;
}

machine_clock::state machine_clock::save_state() const {
  return {bus_.save_timing(), card_,
          std::vector<queued_write>(queue_.begin() + static_cast<std::ptrdiff_t>(applied_),
                                    queue_.end()),
          frames_done_};
}

void machine_clock::restore_state(const state& st) {
  bus_.restore_timing(st.bus);
  card_ = st.card;
  queue_.assign(st.queue.begin(), st.queue.end());
  applied_ = 0;
  frames_done_ = st.frames_done;
}

void machine_clock::on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) {
  if (observer_ != nullptr) observer_->on_register_write(clock, reg, value);
  if (silent_) return;
  // Writes come in bus order, so their frames never go down; one made for a
  // frame already generated (none is, the bus never runs behind the frames)
  // would act before the next.
  const std::uint64_t frame = std::max(frame_of_clock(clock), frames_done_);
  queue_.push_back({frame, card_.route(reg), value});
}

void machine_clock::apply_due_writes() {
  while (applied_ < queue_.size() && queue_[applied_].frame <= frames_done_) {
    card_.write_chip(queue_[applied_].where, queue_[applied_].value);
    ++applied_;
  }
  if (applied_ == queue_.size()) {
    queue_.clear();
    applied_ = 0;
  }
}

void machine_clock::read_frames(std::int16_t* out, std::size_t frames) {
  constexpr std::uint64_t k_never = std::numeric_limits<std::uint64_t>::max();
  while (frames > 0) {
    // A tick runs once its handler's start has come: its first operation
    // acts no earlier than the frame about to be made.
    const std::uint64_t tick_frame =
        bus_.ticks_running() ? frame_of_clock(bus_.next_handler_start()) : k_never;
    if (tick_frame <= frames_done_) {
      bus_.run_tick();
      continue;
    }
    apply_due_writes();
    const std::uint64_t write_frame = applied_ < queue_.size() ? queue_[applied_].frame : k_never;
    const std::uint64_t until = std::min(tick_frame, write_frame);
    const auto chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames, until - frames_done_));
    card_.generate(out, chunk);
    out += chunk * k_frame_samples;
    frames -= chunk;
    frames_done_ += chunk;
    bus_.set_foreground_clock(clock_now());
  }
}

}  // namespace nuv
