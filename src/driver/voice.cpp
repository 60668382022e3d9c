// Instrument and volume output: an instrument's eleven register images to
// one channel, and the channel's level (the carrier's total level, TL).
#include "driver/music_driver.h"
#include "song/card_type.h"
#include "song/song.h"

namespace nuv {

namespace {
// Carrier operator offset of each bank-local channel.
constexpr std::uint8_t carrier_offset[9] = {3, 4, 5, 11, 12, 13, 19, 20, 21};
constexpr std::uint8_t k_ksl_bits = 0xC0;  // key scale level, kept by the volume operations
constexpr std::uint8_t k_tl_bits = 0x3F;   // total level, an attenuation: 0 loudest, 63 softest
// OPL3 output enables in register 0xC0.
constexpr std::uint8_t k_output_left = 0x10;
constexpr std::uint8_t k_output_right = 0x20;

std::uint8_t reg_at(unsigned base, unsigned offset) {
  return static_cast<std::uint8_t>(base + offset);
}
}  // namespace

// Writes all eleven images of an instrument to one channel. An index past last_instrument or past
// the slot table falls back to slot 0, as does an empty slot; if slot 0 is empty too, nothing is
// written and the old voice stays. play_one_note calls this before it runs the event's effects, so
// a volume effect in the same event acts on the new instrument's carrier level.
void music_driver::load_instrument(std::uint16_t instrument_index, std::uint16_t channel) {
  if (song_ == nullptr || channel >= k_channels) return;
  const song& s = *song_;
  if (instrument_index > s.last_instrument || instrument_index >= song::k_instrument_slots)
    instrument_index = 0;
  const instrument* voice = s.instruments[instrument_index];
  if (voice == nullptr) voice = s.instruments[0];
  if (voice == nullptr) return;

  // Registers are numbered within a bank. Bank-local channel 3 has its carrier at offset 11, so
  // its level register is 0x40 + 11 = 0x4B.
  const unsigned n = channel < k_channels_per_bank ? channel : channel - k_channels_per_bank;
  const unsigned m = channel_offset[n];
  const unsigned k = carrier_offset[n];
  // These are the plain shadowed writes, so reloading the voice a channel already has sends
  // nothing to the ports.
  register_writer write = &music_driver::write_sb_left;
  if (s.card_type == k_card_adlib) {
    write = &music_driver::write_adlib;
  } else if (s.card_type != k_card_sb_opl2 && channel >= k_channels_per_bank) {
    write = &music_driver::write_sb_right;
  }
  // A copy, because the output bits depend on the channel and must not end up in the shared
  // instrument.
  std::uint8_t c0 = voice->c0;
  if (s.card_type == k_card_sb_opl3)
    c0 |= channel > s.last_left_track ? k_output_right : k_output_left;

  (this->*write)(reg_at(0x20, m), voice->mod_20);
  (this->*write)(reg_at(0x20, k), voice->car_20);
  (this->*write)(reg_at(0x40, m), voice->mod_40);
  (this->*write)(reg_at(0x40, k), voice->car_40);
  (this->*write)(reg_at(0x60, m), voice->mod_60);
  (this->*write)(reg_at(0x60, k), voice->car_60);
  (this->*write)(reg_at(0x80, m), voice->mod_80);
  (this->*write)(reg_at(0x80, k), voice->car_80);
  (this->*write)(reg_at(0xC0, n), c0);
  (this->*write)(reg_at(0xE0, m), voice->mod_e0);
  (this->*write)(reg_at(0xE0, k), voice->car_e0);
}

// Here level is an attenuation, already inverted by the caller: effect 12 with parameter 60
// arrives as 3. The key scale bits come from the shadow, so a shadow of 0x8A becomes 0x83.
void music_driver::set_volume(std::uint16_t channel, std::uint16_t level) {
  if (song_ == nullptr) return;
  const std::int16_t card = song_->card_type;
  if (card < k_card_adlib || card > k_card_sb_opl3) return;
  const bool right = card >= k_card_sb_dual_opl2 && channel >= k_channels_per_bank;
  const unsigned n = right ? channel - k_channels_per_bank : channel;
  // On a single-bank card a channel beyond the first bank has no register, so the call does
  // nothing.
  if (n >= k_channels_per_bank) return;
  const std::uint8_t r = reg_at(0x40, carrier_offset[n]);
  const std::uint8_t shadow = right ? shadow_right[r] : shadow_left[r];
  const auto value = static_cast<std::uint8_t>((shadow & k_ksl_bits) | (level & k_tl_bits));
  if (card == k_card_adlib) {
    write_adlib(r, value);
  } else if (right) {
    write_sb_right(r, value);
  } else {
    write_sb_left(r, value);
  }
}

// A positive delta makes the channel louder, since it is subtracted from the attenuation.
void music_driver::shift_volume(std::uint16_t channel, std::int16_t delta) {
  if (song_ == nullptr) return;
  const std::int16_t card = song_->card_type;
  if (card < k_card_adlib || card > k_card_sb_opl3) return;
  const bool right = card >= k_card_sb_dual_opl2 && channel >= k_channels_per_bank;
  const unsigned n = right ? channel - k_channels_per_bank : channel;
  if (n >= k_channels_per_bank) return;
  const std::uint8_t r = reg_at(0x40, carrier_offset[n]);
  const std::uint8_t shadow = right ? shadow_right[r] : shadow_left[r];
  // Signed, and clamped rather than masked: shadow 0x4A with delta 12 gives 10 - 12 = -2, held at
  // 0, so 0x40 is written. Masking would wrap the loudest level round to nearly silent.
  int level = (shadow & k_tl_bits) - delta;
  if (level < 0) level = 0;
  if (level > k_tl_bits) level = k_tl_bits;
  const auto value = static_cast<std::uint8_t>((shadow & k_ksl_bits) | level);
  if (card == k_card_adlib) {
    write_adlib(r, value);
  } else if (right) {
    write_sb_right(r, value);
  } else {
    write_sb_left(r, value);
  }
}

}  // namespace nuv
