// Notes and effects: one track event played on one FM channel for one tick.
//
// Notes, instrument changes and the song-level commands act on the first
// tick of a line only; slides, tone portamento, vibrato and volume slides on
// every tick, the first included.
#include "driver/music_driver.h"
#include "song/song.h"
#include "song/track_event.h"

namespace nuv {

namespace {
constexpr std::uint16_t k_key_on = 0x20;  // bit 5 of the B0 image

enum effect_number : std::uint8_t {
  k_effect_slide_up = 1,
  k_effect_slide_down = 2,
  k_effect_tone_portamento = 3,
  k_effect_vibrato = 4,
  k_effect_set_speed = 9,
  k_effect_position_jump = 11,
  k_effect_set_volume = 12,
  k_effect_volume_slide = 13,
  k_effect_break_stop_tempo = 15,
};

// Parameters of effect 15 that are not a tempo.
constexpr std::uint8_t k_break = 0;
constexpr std::uint8_t k_stop = 255;
constexpr std::uint8_t k_loudest_volume = 63;

// Slide arithmetic wraps modulo 2^32, as on a 32-bit register.
std::int32_t wrap_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
}  // namespace

std::uint16_t music_driver::check_for_portamento(const unsigned char* pairs,
                                                 std::size_t pair_count) {
  for (std::size_t i = 0; i < pair_count; ++i) {
    const std::uint8_t effect = pairs[2 * i];
    if ((effect & k_event_value) == k_effect_tone_portamento) return 1;
    if ((effect & k_event_more) == 0) break;
  }
  return 0;
}

// One step toward the target. The comparisons are signed, so a channel whose
// pitch has been slid below zero turns back up toward its target.
void music_driver::portamento_step(std::uint16_t ch) {
  const std::int64_t current = wrap_add(linear_pitch(channel_freq[ch]), slide_offset[ch]);
  const std::int64_t target = porta_target[ch];
  const std::int64_t speed = porta_speed[ch];
  if (target > current) {
    slide_offset[ch] =
        wrap_add(slide_offset[ch], current + speed > target ? target - current : speed);
  } else {
    slide_offset[ch] =
        wrap_add(slide_offset[ch], current - speed < target ? target - current : -speed);
  }
}

// High nibble: step; low nibble: depth / 4. The offset turns once it reaches
// the depth, so it overshoots by up to step - 1.
void music_driver::vibrato_step(std::uint16_t ch, std::uint8_t parameter) {
  const int step = parameter >> 4;
  const int depth = (parameter & 0x0F) * 4;
  if (vibrato_up[ch] != 0) {
    vibrato_offset[ch] = static_cast<std::int16_t>(vibrato_offset[ch] + step);
    if (vibrato_offset[ch] >= depth) vibrato_up[ch] = 0;
  } else {
    vibrato_offset[ch] = static_cast<std::int16_t>(vibrato_offset[ch] - step);
    if (vibrato_offset[ch] <= -depth) vibrato_up[ch] = 1;
  }
}

void music_driver::play_effect(std::uint8_t effect, std::uint8_t parameter, std::uint16_t ch,
                               std::uint16_t not_first_tick, bool& write_freq) {
  const bool first_tick = not_first_tick == 0;
  switch (effect) {
    case k_effect_slide_up:
      slide_offset[ch] = wrap_add(slide_offset[ch], parameter);
      write_freq = true;
      break;
    case k_effect_slide_down:
      slide_offset[ch] = wrap_add(slide_offset[ch], -std::int64_t{parameter});
      write_freq = true;
      break;
    case k_effect_tone_portamento:
      if (parameter != 0) porta_speed[ch] = parameter;
      portamento_step(ch);
      write_freq = true;
      break;
    case k_effect_vibrato:
      vibrato_step(ch, parameter);
      write_freq = true;
      break;
    case k_effect_set_speed:
      if (first_tick) song_->speed = parameter;
      break;
    case k_effect_position_jump:
      if (first_tick) jump_position = parameter;
      break;
    case k_effect_set_volume:
      if (first_tick) {
        set_volume(ch, parameter > k_loudest_volume
                           ? 0
                           : static_cast<std::uint16_t>(k_loudest_volume - parameter));
      }
      break;
    case k_effect_volume_slide:
      if (parameter >= 16) {
        shift_volume(ch, static_cast<std::int16_t>(parameter >> 4));
      } else {
        shift_volume(ch, static_cast<std::int16_t>(-(parameter & 0x0F)));
      }
      break;
    case k_effect_break_stop_tempo:
      if (!first_tick) break;
      if (parameter == k_break) {
        jump_position = song_->current_position == song_->last_position
                            ? 0
                            : static_cast<std::uint16_t>(song_->current_position + 1);
      } else if (parameter == k_stop) {
        stop_playing();
      } else {
        song_->tempo = parameter;
      }
      break;
    default:  // 0, 5-8, 10, 14, 16-127: no action
      break;
  }
}

void music_driver::play_one_note(const unsigned char* event_bytes, const unsigned char* end,
                                 std::uint16_t ch, std::uint16_t not_first_tick) {
  if (song_ == nullptr || ch >= k_channels) return;
  const track_event event = decode_event(event_bytes, end);
  bool write_freq = false;

  if (not_first_tick == 0 && event.note != 0) {
    if (event.note == k_note_key_off) {
      channel_freq[ch].b0 &= static_cast<std::uint16_t>(~k_key_on);
      write_frequency(ch);
    } else if (event.has_effects && check_for_portamento(event.effects, event.effect_pairs) != 0) {
      porta_target[ch] = linear_pitch(note_table[event.note]);
    } else {
      channel_freq[ch].a0 = note_table[event.note].a0;
      channel_freq[ch].b0 = note_table[event.note].b0 | k_key_on;
      slide_offset[ch] = 0;
      vibrato_offset[ch] = 0;
      write_freq = true;
    }
  }

  if (event.has_instrument && not_first_tick == 0 && event.instrument != 0) {
    if ((channel_freq[ch].b0 & k_key_on) != 0) {
      // Key off at the present pitch first, so the new voice starts its
      // envelope from the attack.
      channel_freq[ch].b0 &= static_cast<std::uint16_t>(~k_key_on);
      write_frequency(ch);
      channel_freq[ch].b0 |= k_key_on;
      write_freq = true;
    }
    load_instrument(event.instrument, ch);
  }

  for (std::size_t i = 0; i < event.effect_pairs; ++i) {
    play_effect(event.effects[2 * i] & k_event_value, event.effects[2 * i + 1], ch, not_first_tick,
                write_freq);
  }

  if (write_freq) write_frequency(ch);
}

}  // namespace nuv
