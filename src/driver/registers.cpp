// FM register access through shadow copies, and the whole-chip reset and
// set-up.
//
// A write is an index byte to the bank's index port, then the value to its
// data port. The OPL2 needs time after each: the driver reads the status port
// 6 times after the index and 35 times after the value. The OPL3 is fast
// enough for one read after the value.
#include "driver/music_driver.h"
#include "song/card_type.h"
#include "song/song.h"

namespace nuv {

namespace {
constexpr unsigned k_opl2_index_reads = 6;
constexpr unsigned k_opl2_data_reads = 35;
constexpr unsigned k_opl3_index_reads = 0;
constexpr unsigned k_opl3_data_reads = 1;
// Card types from this value up (compared signed) get the OPL3 timing.
constexpr std::int16_t k_first_fast_card = k_card_sb_opl3;

constexpr std::uint8_t k_reg_test = 0x01;  // bit 5 enables waveform select
constexpr std::uint8_t k_waveform_enable = 0x20;
constexpr std::uint8_t k_reg_four_op = 0x04;    // second bank: four-operator connections
constexpr std::uint8_t k_reg_opl3_mode = 0x05;  // second bank: bit 0 enables OPL3 mode
constexpr std::uint8_t k_reg_csm_split = 0x08;  // composite sine mode, keyboard split
constexpr std::uint8_t k_reg_rhythm = 0xBD;     // tremolo/vibrato depth, rhythm section
constexpr std::uint8_t k_first_key_on_reg = 0xB0;
constexpr std::uint8_t k_last_reset_key_on_reg = 0xB7;  // 0xB8 is left out
constexpr std::uint8_t k_first_operator_reg = 0x20;
constexpr std::uint8_t k_last_operator_reg = 0xF5;
}  // namespace

void music_driver::send(std::uint16_t index_port, std::uint16_t data_port,
                        std::uint16_t status_port, std::uint8_t reg, std::uint8_t value,
                        unsigned index_reads, unsigned data_reads) {
  ports_->write_port(index_port, reg);
  for (unsigned i = 0; i < index_reads; ++i) ports_->read_port(status_port);
  ports_->write_port(data_port, value);
  for (unsigned i = 0; i < data_reads; ++i) ports_->read_port(status_port);
}

void music_driver::write_adlib(std::uint8_t reg, std::uint8_t value) {
  if (shadow_left[reg] == value) return;
  shadow_left[reg] = value;
  send(k_adlib_index_port, k_adlib_data_port, k_adlib_index_port, reg, value, k_opl2_index_reads,
       k_opl2_data_reads);
}

void music_driver::write_sb_left(std::uint8_t reg, std::uint8_t value) {
  if (shadow_left[reg] == value) return;
  shadow_left[reg] = value;
  const bool fast = song_ != nullptr && song_->card_type >= k_first_fast_card;
  send(sb_port, static_cast<std::uint16_t>(sb_port + 1), sb_port, reg, value,
       fast ? k_opl3_index_reads : k_opl2_index_reads,
       fast ? k_opl3_data_reads : k_opl2_data_reads);
}

void music_driver::write_sb_right(std::uint8_t reg, std::uint8_t value) {
  if (shadow_right[reg] == value) return;
  shadow_right[reg] = value;
  const bool fast = song_ != nullptr && song_->card_type >= k_first_fast_card;
  send(static_cast<std::uint16_t>(sb_port + 2), static_cast<std::uint16_t>(sb_port + 3), sb_port,
       reg, value, fast ? k_opl3_index_reads : k_opl2_index_reads,
       fast ? k_opl3_data_reads : k_opl2_data_reads);
}

// A forced write first puts a different value in the shadow, so the plain
// write's comparison fails.
void music_driver::force_write_adlib(std::uint8_t reg, std::uint8_t value) {
  shadow_left[reg] = static_cast<std::uint8_t>(value + 1);
  write_adlib(reg, value);
}

void music_driver::force_write_sb_left(std::uint8_t reg, std::uint8_t value) {
  shadow_left[reg] = static_cast<std::uint8_t>(value + 1);
  write_sb_left(reg, value);
}

void music_driver::force_write_sb_right(std::uint8_t reg, std::uint8_t value) {
  shadow_right[reg] = static_cast<std::uint8_t>(value + 1);
  write_sb_right(reg, value);
}

void music_driver::reset_card() {
  for (std::size_t ch = 0; ch < k_channels; ++ch) {
    channel_freq[ch] = {0, 0};
    slide_offset[ch] = 0;
    porta_target[ch] = 0;
    porta_speed[ch] = 0;
    vibrato_offset[ch] = 0;
  }
  if (song_ == nullptr) return;
  const std::int16_t card = song_->card_type;
  if (card == k_card_adlib || card == k_card_sb_opl2) {
    const register_writer write = card == k_card_adlib ? &music_driver::force_write_adlib
                                                       : &music_driver::force_write_sb_left;
    for (unsigned r = k_first_key_on_reg; r <= k_last_reset_key_on_reg; ++r)
      (this->*write)(static_cast<std::uint8_t>(r), 0);
    for (unsigned r = k_first_operator_reg; r <= k_last_operator_reg; ++r)
      (this->*write)(static_cast<std::uint8_t>(r), 0);
    (this->*write)(k_reg_csm_split, 0);
    return;
  }
  for (unsigned r = k_first_key_on_reg; r <= k_last_reset_key_on_reg; ++r) {
    force_write_sb_left(static_cast<std::uint8_t>(r), 0);
    force_write_sb_right(static_cast<std::uint8_t>(r), 0);
  }
  for (unsigned r = k_first_operator_reg; r <= k_last_operator_reg; ++r) {
    force_write_sb_left(static_cast<std::uint8_t>(r), 0);
    force_write_sb_right(static_cast<std::uint8_t>(r), 0);
  }
  force_write_sb_left(k_reg_csm_split, 0);
  if (card == k_card_sb_opl3) {
    force_write_sb_right(k_reg_four_op, 0);
    force_write_sb_right(k_reg_opl3_mode, 0);
  }
}

void music_driver::set_up_card() {
  if (song_ == nullptr) return;
  const std::int16_t card = song_->card_type;
  if (card == k_card_adlib) {
    force_write_adlib(k_reg_test, k_waveform_enable);
    force_write_adlib(k_reg_rhythm, song_->bd_value);
  } else {
    force_write_sb_left(k_reg_test, k_waveform_enable);
    force_write_sb_left(k_reg_rhythm, song_->bd_value);
  }
  if (card == k_card_sb_opl3) force_write_sb_right(k_reg_opl3_mode, 0x01);
}

}  // namespace nuv
