// The playback clock and the line scheduler.
//
// Timer channel 0 of the PC's interval timer (input clock 1193182 Hz) is
// programmed to divisor 2982950 / (tempo + 45), about 0.4 x (tempo + 45)
// ticks per second; the user timer-tick vector 0x1C calls timer_int on each.
#include "driver/music_driver.h"
#include "song/card_type.h"
#include "song/song.h"

namespace nuv {

namespace {
constexpr std::uint32_t k_timer_dividend = 2982950;
constexpr std::uint16_t k_tempo_offset = 45;
// Counter 0, low byte then high byte, mode 2 (rate generator), binary.
constexpr std::uint8_t k_timer_control = 0x3C;
constexpr std::uint16_t k_timer_control_port = 0x43;
constexpr std::uint16_t k_timer_counter0_port = 0x40;

// Stands in for an empty vector slot, so that a hooked driver always has
// a previous handler to chain to.
void no_previous_handler(void*) {}
}  // namespace

std::uint16_t music_driver::compute_timer_setting(std::uint16_t tempo) {
  const auto sum = static_cast<std::uint16_t>(tempo + k_tempo_offset);
  // A tempo that wraps the sum to 0 (none a module can hold) gets the
  // slowest rate rather than a division by zero.
  if (sum == 0) return 0;
  // Tempo 0 gives 66287, which does not fit: its low 16 bits (751) are used.
  return static_cast<std::uint16_t>(k_timer_dividend / sum);
}

void music_driver::set_timer(std::uint16_t divisor) {
  ports_->write_port(k_timer_control_port, k_timer_control);
  ports_->write_port(k_timer_counter0_port, static_cast<std::uint8_t>(divisor & 0xFF));
  ports_->write_port(k_timer_counter0_port, static_cast<std::uint8_t>(divisor >> 8));
}

void music_driver::tick_entry(void* context) {
  static_cast<music_driver*>(context)->timer_int();
}

std::uint16_t music_driver::wedge_player() {
  if (old_timer_vector) return 0;
  set_timer(compute_timer_setting(song_ != nullptr ? song_->tempo : 0));
  tick_handler previous = vector_->current_handler();
  if (!previous) previous = {&no_previous_handler, nullptr};
  old_timer_vector = previous;
  vector_->set_handler({&music_driver::tick_entry, this});
  return 1;
}

std::uint16_t music_driver::remove_player() {
  if (!old_timer_vector) return 0;
  const bool was_empty = old_timer_vector.entry == &no_previous_handler;
  vector_->set_handler(was_empty ? tick_handler{} : old_timer_vector);
  old_timer_vector = {};
  return 1;
}

void music_driver::timer_int() {
  update();
  if (song_ != nullptr && programmed_tempo != song_->tempo) {
    set_timer(compute_timer_setting(song_->tempo));
    programmed_tempo = song_->tempo;
  }
  old_timer_vector();
}

void music_driver::update() {
  if (playing == 0 || song_ == nullptr) return;
  if (accumulated_ticks > song_->speed) {
    if (jump_position == k_no_jump) {
      song_->advance_line();
    } else {
      song_->position_jump(jump_position, 0);
    }
    reset_accumulated_ticks();
  }
  play_one_line(accumulated_ticks > 1 ? 1 : 0);
  ++accumulated_ticks;
}

// Each routed track's current event on its channel (see route_tracks), in
// track order; a track with a null cursor is passed over.
void music_driver::play_one_line(std::uint16_t not_first_tick) {
  if (song_ == nullptr) return;
  song& s = *song_;
  const std::array<track_route, song::k_max_tracks> routes = route_tracks(s);
  for (std::size_t t = 0; t < routes.size(); ++t) {
    if (routes[t].channel < 0 || s.track_cursors[t] == nullptr) continue;
    play_one_note(s.track_cursors[t], s.track_ends[t],
                  static_cast<std::uint16_t>(routes[t].channel), not_first_tick);
  }
}

}  // namespace nuv
