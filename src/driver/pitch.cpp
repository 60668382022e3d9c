// Pitch output: a channel's base note with its slide and vibrato offsets,
// brought back into F-number and block form and written to A0/B0.
//
// The chip sounds F-number x 2^block; the slide offset lives on that linear
// scale (so a slide moves the same number of hertz in every octave), the
// vibrato offset in F-number steps of the note's own block.
#include "driver/music_driver.h"
#include "song/card_type.h"
#include "song/song.h"

namespace nuv {

namespace {
constexpr std::int64_t k_lowest_fnum = 343;   // note_freqs[0]
constexpr std::int64_t k_highest_fnum = 686;  // note_freqs[12]
constexpr int k_highest_block = 7;
constexpr std::uint8_t k_reg_fnum_low = 0xA0;
constexpr std::uint8_t k_reg_key_block_fnum = 0xB0;
}  // namespace

void music_driver::write_frequency(std::uint16_t ch) {
  if (song_ == nullptr || ch >= k_channels) return;
  const freq_regs& base = channel_freq[ch];
  std::uint8_t a0 = static_cast<std::uint8_t>(base.a0);
  std::uint8_t b0 = static_cast<std::uint8_t>(base.b0);

  if (slide_offset[ch] != 0 || vibrato_offset[ch] != 0) {
    int block = base.b0 >> 2 & 7;
    const std::int64_t fnum = (base.b0 & 3) << 8 | (base.a0 & 0xFF);
    std::int64_t f = fnum + (slide_offset[ch] >> block) + vibrato_offset[ch];
    if (f <= 0) {
      f = k_lowest_fnum;
      block = 0;
    }
    while (f < k_lowest_fnum) {
      f *= 2;
      --block;
    }
    while (f > k_highest_fnum) {
      f >>= 1;
      ++block;
    }
    if (block < 0) {
      block = 0;
      f = k_lowest_fnum;
    } else if (block > k_highest_block) {
      block = k_highest_block;
      f = k_highest_fnum;
    }
    a0 = static_cast<std::uint8_t>(f & 0xFF);
    b0 = static_cast<std::uint8_t>((base.b0 & 0xE0) | block << 2 | (f >> 8 & 3));
  }

  switch (song_->card_type) {
    case k_card_adlib:
      write_adlib(static_cast<std::uint8_t>(k_reg_fnum_low + ch), a0);
      write_adlib(static_cast<std::uint8_t>(k_reg_key_block_fnum + ch), b0);
      break;
    case k_card_sb_opl2:
      write_sb_left(static_cast<std::uint8_t>(k_reg_fnum_low + ch), a0);
      write_sb_left(static_cast<std::uint8_t>(k_reg_key_block_fnum + ch), b0);
      break;
    case k_card_sb_dual_opl2:
    case k_card_sb_opl3:
      if (ch < k_channels_per_bank) {
        write_sb_left(static_cast<std::uint8_t>(k_reg_fnum_low + ch), a0);
        write_sb_left(static_cast<std::uint8_t>(k_reg_key_block_fnum + ch), b0);
      } else {
        write_sb_right(static_cast<std::uint8_t>(k_reg_fnum_low + ch - k_channels_per_bank), a0);
        write_sb_right(static_cast<std::uint8_t>(k_reg_key_block_fnum + ch - k_channels_per_bank),
                       b0);
      }
      break;
    default:
      break;
  }
}

}  // namespace nuv
