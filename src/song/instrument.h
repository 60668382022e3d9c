// One FM voice of a song: the eleven register images that go to a channel's
// two operators and its 0xC0 register, and the voice's name.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

class instrument {
 public:
  static constexpr std::size_t k_name_size = 31;  // 30 characters and the 0 byte

  // The default voice: MULT 1 on both operators, modulator TL 16, carrier TL 0,
  // AR 15 / DR 0, SL 7 / RR 7, waveform 0.
  instrument();
  ~instrument();
  instrument(const instrument&) = delete;
  instrument& operator=(const instrument&) = delete;

  // 0x20: tremolo (7), vibrato (6), sustaining envelope (5), KSR key scaling of
  //       rate (4), MULT frequency multiple (0-3)
  std::uint8_t mod_20;
  std::uint8_t car_20;
  // 0x40: KSL key scaling of level (6-7), TL total level, an attenuation (0-5)
  std::uint8_t mod_40;
  std::uint8_t car_40;
  // 0x60: AR attack rate (4-7), DR decay rate (0-3)
  std::uint8_t mod_60;
  std::uint8_t car_60;
  // 0x80: SL sustain level (4-7), RR release rate (0-3)
  std::uint8_t mod_80;
  std::uint8_t car_80;
  // 0xC0: feedback (1-3) and connection (0); on the OPL3 also the output
  // enables, bit 4 left and bit 5 right
  std::uint8_t c0;
  // 0xE0: waveform select
  std::uint8_t mod_e0;
  std::uint8_t car_e0;
  char* name;  // k_name_size bytes, NUL-terminated
};

}  // namespace nuv
