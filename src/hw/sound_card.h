// The FM part of the sound card behind the I/O ports: index and data ports
// decoded to one or two chip models, and their outputs mixed to stereo the way
// the card of each card type wires them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hw/card_ports.h"
#include "opl/opl3.h"
#include "platform/io_ports.h"
#include "song/card_type.h"

namespace nuv {

class sound_card final : public io_ports {
 public:
  // A register of one of the two chips: which chip, and the register on it
  // (0x000-0x1FF, the OPL3's second array from 0x100).
  struct chip_register {
    std::uint8_t chip;
    std::uint16_t reg;
  };

  // Both chips start at power-on and the card is an AdLib, as for the empty
  // song that is in memory before any module loads.
  sound_card() = default;

  // Puts in the card that a module names. The chips keep their registers, so
  // whatever the driver's shadows remember is still what the chips hold. Any
  // value other than 0, 1 and 3 gets the two-chip card: the driver writes
  // both register banks for such a song, and nothing there is ever heard
  // louder than the chips' reset state.
  void select_card_type(std::int16_t card_type);
  std::int16_t card_type() const { return card_type_; }

  // Index ports latch the register number, data ports write the latched
  // register at once. Ports that the selected card does not decode are
  // ignored.
  void write_port(std::uint16_t port, std::uint8_t value) override;
  // The index ports return the chip's status; every other port floats high.
  // Reads change nothing.
  std::uint8_t read_port(std::uint16_t port) override { return ports_.read_port(port); }

  // Where a decoded register write (k_second_bank: the second chip or
  // array) lands on the card as it is wired now.
  chip_register route(std::uint16_t reg) const;
  // A write to one chip's register.
  void write_chip(chip_register where, std::uint8_t value) {
    chips_[where.chip & 1u].write(where.reg, value);
  }

  // Produces `frames` stereo frames at the chips' native rate, interleaved
  // left, right. The samples are the chips' own, unscaled and unfiltered:
  //   one OPL2 (types 0, 1): left = right = the chip's output A;
  //   two OPL2 (type 2): left = first chip's A, right = second chip's A;
  //   OPL3 (type 3): left = output A, right = output B.
  // The second chip runs only while the two-chip card is selected; otherwise
  // it is not on the card and keeps its state unchanged.
  void generate(std::int16_t* out, std::size_t frames);

  // FM channel ch (0-17, 9-17 on the second chip or array) as its chip
  // sounds it now (see opl3::channel_key); channels the card does not have
  // are silent.
  bool channel_key(int ch) const;
  std::uint16_t carrier_attenuation(int ch) const;

  // The chip models, for tests: 0 is the first (or only) chip, 1 the second
  // chip of the two-chip card.
  const opl3& chip(std::size_t index) const { return chips_[index]; }

 private:
  // Frames mixed per pass of the generate loop.
  static constexpr std::size_t k_mix_block = 256;

  opl3 chips_[2];
  card_ports ports_;
  std::int16_t card_type_ = k_card_adlib;
};

}  // namespace nuv
