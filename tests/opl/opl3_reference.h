// The straightforward chip model the optimised one is checked against; same
// interface as opl3.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

class opl3_reference {
 public:
  static constexpr std::uint32_t k_master_clock_hz = 14318180;
  static constexpr std::uint32_t k_clocks_per_frame = 288;  // native rate = 14318180/288 Hz

  opl3_reference() { reset(); }

  // Back to the power-on state: every register 0, OPL2-compatible mode.
  void reset();
  // Register write between frames; reg 0x000-0x0FF is the first register
  // array, 0x100-0x1FF the second. Out-of-range addresses are ignored.
  void write(std::uint16_t reg, std::uint8_t value);
  // Produces `frames` frames, interleaved: output A, output B per frame.
  void generate(std::int16_t* out, std::size_t frames);

  // The chip works through 36 operator slots per frame: the 18 of the first
  // register array, then the 18 of the second.
  static constexpr int k_slots = 36;
  static constexpr int k_channels = 18;

 private:
  enum eg_state : std::uint8_t { eg_attack, eg_decay, eg_sustain, eg_release };

  // One operator slot: its registers (20, 40, 60, 80, E0 groups) decoded,
  // and its running state.
  struct slot {
    // 20: AM, VIB, EGT (sustaining), KSR, MULT
    bool am = false;
    bool vib = false;
    bool egt = false;
    bool ksr = false;
    std::uint8_t mult = 0;
    // 40: KSL (key scaling of level), TL (total level, 0.75 dB units)
    std::uint8_t ksl = 0;
    std::uint8_t tl = 0;
    // 60 / 80: attack, decay, sustain level, release (4 bits each)
    std::uint8_t ar = 0;
    std::uint8_t dr = 0;
    std::uint8_t sl = 0;
    std::uint8_t rr = 0;
    // E0: waveform 0-7
    std::uint8_t ws = 0;

    // running state
    std::uint32_t phase = 0;    // phase accumulator, 10.9 fixed (top 10 bits index the wave)
    std::uint16_t env = 0x1FF;  // envelope attenuation, 9 bits, 0.1875 dB units
    eg_state state = eg_release;
    bool key = false;           // key as the envelope saw it at the last frame
    std::int16_t out = 0;       // latest output, 13-bit signed
    std::int16_t out_prev = 0;  // the output before (feedback uses both)
  };

  // One two-operator channel: A0/B0/C0 registers decoded.
  struct channel {
    std::uint16_t fnum = 0;  // F-number, 10 bits
    std::uint8_t block = 0;  // octave, 3 bits
    bool key = false;        // B0 bit 5
    std::uint8_t fb = 0;     // feedback 0-7
    bool cnt = false;        // connection: false FM, true additive
    bool out_a = true;       // C0 bit 4 (as latched by the write)
    bool out_b = true;       // C0 bit 5
  };

  void write_slot(int array, int offset, int group, std::uint8_t value);
  void write_channel(int array, int index, int group, std::uint8_t value);
  void update_fourop();
  void step(std::int32_t& a_now, std::int32_t& b_next);
  int route_weight(int s) const;
  const channel& route_channel(int s) const;
  bool routed_a(int s) const;
  bool routed_b(int s) const;

  std::uint8_t regs_[0x200] = {};  // raw register file, the truth
  slot slots_[k_slots];
  channel channels_[k_channels];
  bool fourop_[6] = {};  // pairs 0-2 of the first array, 3-5 of the second (as latched)

  // global registers
  bool opl3_mode_ = false;  // 105 bit 0
  bool nts_ = false;        // 08 bit 6: note select for key scaling of rate
  bool dam_ = false;        // BD bit 7: tremolo depth 4.8 dB (else 1 dB)
  bool dam_prev_ = false;   // dam_ as of the previous frame
  bool dvb_ = false;        // BD bit 6: vibrato depth 14 cents (else 7)
  bool rhythm_ = false;     // BD bit 5
  std::uint8_t drums_ = 0;  // BD bits 4-0: BD SD TOM TC HH keys

  // timing
  std::uint32_t frame_ = 0;  // frames since power-on (drives envelope and LFO timers)
  std::uint32_t noise_ = 1;
  std::uint32_t prev_phase17_ = 0;  // 23-bit noise shift register

  // Output pipeline: slots late in the sequence reach an output one frame
  // after the early ones (see opl3.cpp).
  std::int16_t pending_b_ = 0;  // output B of the next frame, already complete
};

}  // namespace nuv
