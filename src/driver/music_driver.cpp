// Construction, wiring and the playback switches of the driver.
#include "driver/music_driver.h"

#include <cstring>

#include "song/song.h"

namespace nuv {

// Builds the driver's pitch table and idle state, ties it to a song, ports and a tick vector, and
// holds its playback switches. A new driver points at its own idle ports and vector, so neither
// pointer is null before connect, while song_ stays null until attach_song. save_state and
// restore_state copy field by field, so anything new that changes during play must be added to
// both and to playing_state.
const std::uint16_t music_driver::note_freqs[13] = {343, 363, 385, 408, 432, 458, 485,
                                                    514, 544, 577, 611, 647, 686};
// The offsets jump because three channels share a group of six operators: 0-5, 8-13, 16-21.
// Channel 4 thus has modulator 9 and carrier 12.
const std::uint8_t music_driver::channel_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

namespace {
constexpr int k_octaves = 8;
constexpr int k_semitones = 12;
}  // namespace

music_driver::music_driver()
    : shadow_left{},
      shadow_right{},
      note_table{},
      channel_freq{},
      slide_offset{},
      accumulated_ticks(0),
      porta_target{},
      porta_speed{},
      vibrato_up{},
      vibrato_offset{},
      old_timer_vector{},
      playing(0),
      jump_position(0),
      forbid_count(0),
      sb_port(k_sound_blaster_port),
      programmed_tempo(0),
      song_(nullptr),
      ports_(&no_ports_),
      vector_(&idle_vector_) {
  for (int octave = 0; octave < k_octaves; ++octave) {
    for (int semitone = 0; semitone < k_semitones; ++semitone) {
      const std::uint16_t fnum = note_freqs[semitone];
      freq_regs& entry = note_table[1 + k_semitones * octave + semitone];
      entry.a0 = fnum & 0xFF;
      // Octave 4, semitone 9 has F-number 577 (0x241): entry 58 gets a0 = 0x41 and b0 = 0x12, with
      // key-on clear.
      entry.b0 = static_cast<std::uint16_t>(octave << 2 | (fnum >> 8 & 3));
    }
  }
  // Replaces the zeros set above: the tick count starts at 1, and a jump_position of 0 would count
  // as a jump.
  reset_accumulated_ticks();
}

void music_driver::attach_song(song& played) {
  song_ = &played;
}

music_driver::playing_state music_driver::save_state() const {
  playing_state st;
  std::memcpy(st.shadow_left, shadow_left, sizeof shadow_left);
  std::memcpy(st.shadow_right, shadow_right, sizeof shadow_right);
  std::memcpy(st.channel_freq, channel_freq, sizeof channel_freq);
  std::memcpy(st.slide_offset, slide_offset, sizeof slide_offset);
  st.accumulated_ticks = accumulated_ticks;
  std::memcpy(st.porta_target, porta_target, sizeof porta_target);
  std::memcpy(st.porta_speed, porta_speed, sizeof porta_speed);
  std::memcpy(st.vibrato_up, vibrato_up, sizeof vibrato_up);
  std::memcpy(st.vibrato_offset, vibrato_offset, sizeof vibrato_offset);
  st.old_timer_vector = old_timer_vector;
  st.playing = playing;
  st.jump_position = jump_position;
  st.forbid_count = forbid_count;
  st.programmed_tempo = programmed_tempo;
  return st;
}

// Sets memory only and writes nothing to the ports. Since plain writes skip values the shadows
// hold, the chip's registers must match the restored shadows too.
void music_driver::restore_state(const playing_state& st) {
  std::memcpy(shadow_left, st.shadow_left, sizeof shadow_left);
  std::memcpy(shadow_right, st.shadow_right, sizeof shadow_right);
  std::memcpy(channel_freq, st.channel_freq, sizeof channel_freq);
  std::memcpy(slide_offset, st.slide_offset, sizeof slide_offset);
  accumulated_ticks = st.accumulated_ticks;
  std::memcpy(porta_target, st.porta_target, sizeof porta_target);
  std::memcpy(porta_speed, st.porta_speed, sizeof porta_speed);
  std::memcpy(vibrato_up, st.vibrato_up, sizeof vibrato_up);
  std::memcpy(vibrato_offset, st.vibrato_offset, sizeof vibrato_offset);
  old_timer_vector = st.old_timer_vector;
  playing = st.playing;
  jump_position = st.jump_position;
  forbid_count = st.forbid_count;
  programmed_tempo = st.programmed_tempo;
}

void music_driver::connect(io_ports& ports, tick_vector& vector) {
  ports_ = &ports;
  vector_ = &vector;
}

void music_driver::start_playing() {
  playing = 1;
}
void music_driver::stop_playing() {
  playing = 0;
}
void music_driver::forbid_playing() {
  ++forbid_count;
}
// Must pair with an earlier forbid_playing: the count is unsigned and would wrap from 0 to 65535.
void music_driver::permit_playing() {
  --forbid_count;
}

void music_driver::reset_accumulated_ticks() {
  accumulated_ticks = 1;
  jump_position = k_no_jump;
}

// The masks drop key-on, so a held and a released note compare equal. Note table entry 58 gives
// 577 << 4 = 9232; the largest result, 1023 << 7 = 130944, needs more than 16 bits.
std::int32_t music_driver::linear_pitch(const freq_regs& regs) {
  const std::int32_t fnum = (regs.b0 & 3) << 8 | (regs.a0 & 0xFF);
  const int block = regs.b0 >> 2 & 7;
  return fnum << block;
}

}  // namespace nuv
