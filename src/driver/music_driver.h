// The FM music driver: register access through shadow copies for the four
// card arrangements, the timer hook and tick scheduler, notes and effects,
// pitch output, instruments and volume.
//
// Card types (the song's card_type, read at every write):
//   0  AdLib, one OPL2 at 0x388/0x389
//   1  Sound Blaster with one OPL2 at sb_port/sb_port+1
//   2  Sound Blaster with two OPL2 chips: left sb_port/+1, right sb_port+2/+3
//   3  Sound Blaster with an OPL3 in OPL3 mode: bank 0 sb_port/+1, bank 1 +2/+3
// FM channels 0-8 are in the first bank, 9-17 in the second, addressed there
// by their bank-local number channel - 9.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/io_ports.h"
#include "platform/tick_vector.h"
#include "song/cursor_events.h"

namespace nuv {

class song;

// One channel's frequency as its two register images, each in its own word.
struct freq_regs {
  std::uint16_t a0;  // low 8 bits of the F-number
  std::uint16_t b0;  // bits 0-1 F-number high bits, 2-4 block (octave), 5 key-on
  friend bool operator==(const freq_regs&, const freq_regs&) = default;
};

class music_driver final : public cursor_events {
 public:
  static constexpr std::size_t k_channels = 18;
  static constexpr std::uint16_t k_no_jump = 0xFFFF;
  static constexpr std::uint16_t k_adlib_index_port = 0x388;
  static constexpr std::uint16_t k_adlib_data_port = 0x389;
  static constexpr std::uint16_t k_sound_blaster_port = 0x220;

  // F-numbers of the twelve semitones of one octave, then the octave above
  // the first (686 = 2 x 343): the bounds of a normalised F-number.
  static const std::uint16_t note_freqs[13];
  // Modulator operator offset of each bank-local channel; the carrier is 3
  // above it.
  static const std::uint8_t channel_offset[9];

  music_driver();
  music_driver(const music_driver&) = delete;
  music_driver& operator=(const music_driver&) = delete;

  // Wiring. The song the driver plays (its card type, tempo, speed, tracks,
  // instruments); nothing plays until one is attached. The port device and
  // the tick vector: by default ports with nothing behind them and a vector
  // whose handler does nothing.
  void attach_song(song& played);
  void connect(io_ports& ports, tick_vector& vector);

  // Playback switches and the cursor's bracket.
  void start_playing() override;
  void stop_playing() override;
  void forbid_playing() override;
  void permit_playing() override;
  void reset_accumulated_ticks() override;

  // Register access. Plain writes skip a value the register's shadow already
  // holds; forced writes always reach the chip.
  void write_adlib(std::uint8_t reg, std::uint8_t value);
  void write_sb_left(std::uint8_t reg, std::uint8_t value);
  void write_sb_right(std::uint8_t reg, std::uint8_t value);
  void force_write_adlib(std::uint8_t reg, std::uint8_t value);
  void force_write_sb_left(std::uint8_t reg, std::uint8_t value);
  void force_write_sb_right(std::uint8_t reg, std::uint8_t value);
  // Clears every channel's pitch state and zeroes the chip's registers.
  void reset_card();
  // Writes the chip's global settings for the song in memory.
  void set_up_card();

  // Clock and scheduler.
  std::uint16_t wedge_player();   // 1: hooked now; 0: it was hooked already
  std::uint16_t remove_player();  // 1: unhooked now; 0: it was not hooked
  void timer_int();               // the tick handler
  void update();                  // one tick of playback
  void play_one_line(std::uint16_t not_first_tick);
  static std::uint16_t compute_timer_setting(std::uint16_t tempo);
  void set_timer(std::uint16_t divisor);

  // Notes and effects. The event is read in place and never past end (the
  // end of its track's data).
  void play_one_note(const unsigned char* event, const unsigned char* end, std::uint16_t channel,
                     std::uint16_t not_first_tick);
  // 1 if any of the event's effect pairs is a tone portamento.
  static std::uint16_t check_for_portamento(const unsigned char* pairs, std::size_t pair_count);

  // Pitch output: base note plus slide and vibrato offsets, renormalised.
  void write_frequency(std::uint16_t channel);

  // Instrument and volume output.
  void load_instrument(std::uint16_t instrument_index, std::uint16_t channel);
  void set_volume(std::uint16_t channel, std::uint16_t level);   // level: attenuation, 0 loudest
  void shift_volume(std::uint16_t channel, std::int16_t delta);  // positive: louder

  // Linear pitch of an image: F-number x 2^block, in F-number steps of block 0.
  static std::int32_t linear_pitch(const freq_regs& regs);

  std::uint8_t shadow_left[256];            // last value sent to each register of the first bank
  std::uint8_t shadow_right[256];           // the same for the second bank
  freq_regs note_table[127];                // entry 1 + 12 x octave + semitone; 0 and 97-126 zero
  freq_regs channel_freq[k_channels];       // each channel's note, without offsets
  std::int32_t slide_offset[k_channels];    // linear pitch offset (slides, portamento)
  std::uint16_t accumulated_ticks;          // tick within the line, 1 on its first tick
  std::int32_t porta_target[k_channels];    // tone portamento target, linear pitch (never negative)
  std::uint16_t porta_speed[k_channels];    // remembered portamento speed
  std::uint16_t vibrato_up[k_channels];     // nonzero while the vibrato offset rises
  std::int16_t vibrato_offset[k_channels];  // F-number steps at the channel's block
  tick_handler old_timer_vector;            // the handler before ours; empty while not hooked
  std::uint16_t playing;                    // nonzero while a song plays
  std::uint16_t jump_position;              // position for the next line change; k_no_jump for none
  std::uint16_t forbid_count;               // open forbid/permit brackets
  std::uint16_t sb_port;                    // Sound Blaster base port
  std::uint16_t programmed_tempo;           // tempo the timer was last programmed from by the tick

  // Everything above that changes while songs play, as a plain value: a
  // snapshot of a running song, to be put back into this same driver (the
  // wiring to song, ports and vector stays as it is).
  struct playing_state {
    std::uint8_t shadow_left[256];
    std::uint8_t shadow_right[256];
    freq_regs channel_freq[k_channels];
    std::int32_t slide_offset[k_channels];
    std::uint16_t accumulated_ticks;
    std::int32_t porta_target[k_channels];
    std::uint16_t porta_speed[k_channels];
    std::uint16_t vibrato_up[k_channels];
    std::int16_t vibrato_offset[k_channels];
    tick_handler old_timer_vector;
    std::uint16_t playing;
    std::uint16_t jump_position;
    std::uint16_t forbid_count;
    std::uint16_t programmed_tempo;
  };
  playing_state save_state() const;
  void restore_state(const playing_state& state);

 private:
  using register_writer = void (music_driver::*)(std::uint8_t, std::uint8_t);

  static void tick_entry(void* context);
  void send(std::uint16_t index_port, std::uint16_t data_port, std::uint16_t status_port,
            std::uint8_t reg, std::uint8_t value, unsigned index_reads, unsigned data_reads);
  void portamento_step(std::uint16_t channel);
  void vibrato_step(std::uint16_t channel, std::uint8_t parameter);
  void play_effect(std::uint8_t effect, std::uint8_t parameter, std::uint16_t channel,
                   std::uint16_t not_first_tick, bool& write_freq);

  song* song_;
  io_ports* ports_;
  tick_vector* vector_;
  null_ports no_ports_;
  idle_tick_vector idle_vector_;
};

}  // namespace nuv
