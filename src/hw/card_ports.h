// The FM ports of the sound card for each card type: which chip an index or
// data port reaches, and what a status read returns. One decoder serves the
// sound card, the register capture of exports and the channel muting.
#pragma once
#include <cstdint>

#include "song/card_type.h"

namespace nuv {

// The chips a module's card type puts on the bus.
enum class opl_hardware : std::uint8_t {
  opl2,       // one YM3812 (AdLib, or a Sound Blaster with one OPL2)
  dual_opl2,  // two YM3812, the first heard on the left, the second on the right
  opl3,       // one YMF262 with two register arrays
};

// Card types 0 and 1 are one OPL2, 2 two OPL2 and 3 an OPL3. Higher card
// types name no hardware; their register writes still reach both banks (the
// chip reset does that), so they get the two-chip card.
inline opl_hardware hardware_for_card_type(int card_type) {
  if (card_type == k_card_adlib || card_type == k_card_sb_opl2) return opl_hardware::opl2;
  if (card_type == k_card_sb_opl3) return opl_hardware::opl3;
  return opl_hardware::dual_opl2;
}

// A register number across both banks: 0x000-0x0FF the first chip (or the
// OPL3's first register array), 0x100-0x1FF the second.
inline constexpr std::uint16_t k_second_bank = 0x100;

inline constexpr std::uint16_t k_adlib_index_port = 0x388;
inline constexpr std::uint16_t k_adlib_data_port = 0x389;
inline constexpr std::uint16_t k_sb_left_index_port = 0x220;
inline constexpr std::uint16_t k_sb_left_data_port = 0x221;
inline constexpr std::uint16_t k_sb_right_index_port = 0x222;
inline constexpr std::uint16_t k_sb_right_data_port = 0x223;

// Status bytes with no timer flag raised (bits 7-5 clear). The YM3812 reads
// back its unused low bits as 1 (0x06); the YMF262 reads them as 0, which is
// how software tells the two apart.
inline constexpr std::uint8_t k_opl2_status = 0x06;
inline constexpr std::uint8_t k_opl3_status = 0x00;
// What a port that nothing drives reads: the bus floats high.
inline constexpr std::uint8_t k_floating_bus = 0xFF;

// Index/data port pairs to register writes, wired as the card of each card
// type is: 0x388/0x389 and 0x220/0x221 reach the first chip (the two-chip
// card sends the AdLib pair to both chips), 0x222/0x223 the second OPL2 or
// the OPL3's second register array. Ports the card does not decode are
// ignored.
class card_ports {
 public:
  struct decoded {
    int count = 0;                  // 0, 1 or 2 register writes
    std::uint16_t reg[2] = {0, 0};  // with k_second_bank for the second chip or array
  };

  void select_card_type(int card_type) { hardware_ = hardware_for_card_type(card_type); }
  opl_hardware hardware() const { return hardware_; }

  // For an index port, latches and returns no write; for a data port,
  // returns the register(s) the value goes to.
  decoded write_port(std::uint16_t port, std::uint8_t value);
  // The index ports return the chip's status; every other port floats high.
  std::uint8_t read_port(std::uint16_t port) const;

 private:
  opl_hardware hardware_ = opl_hardware::opl2;  // the AdLib of the empty song
  std::uint16_t latched_[2] = {0, 0};           // register selected on each chip
};

}  // namespace nuv
