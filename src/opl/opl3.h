// Software model of the Yamaha YMF262 (OPL3) FM synthesis chip, including
// its OPL2-compatible power-on mode, producing the chip's two outputs at its
// native sample rate (14318180 / 288 Hz, about 49716 frames per second).
//
// A plain value of under 3 KB: copy it to fork a chip. write() and
// generate() never allocate, lock or throw; writes between generate() calls
// act from the next frame on, and generating frame by frame gives the same
// output as one large call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

class opl3 {
 public:
  static constexpr std::uint32_t k_master_clock_hz = 14318180;
  static constexpr std::uint32_t k_clocks_per_frame = 288;  // native rate = 14318180/288 Hz

  opl3() { reset(); }

  // Back to the power-on state: every register 0, OPL2-compatible mode.
  void reset();
  // Register write between frames; reg 0x000-0x0FF is the first register
  // array, 0x100-0x1FF the second. Out-of-range addresses are ignored.
  void write(std::uint16_t reg, std::uint8_t value);
  // Produces `frames` frames, interleaved: output A, output B per frame.
  void generate(std::int16_t* out, std::size_t frames);

  // How channel ch (0-17; 9-17 the second array) sounds now, for level
  // meters: the key-on bit the chip has latched, and the attenuation of its
  // second (carrier) operator, envelope and total level together, from 0
  // (full) to 511 (silent) in steps of 0.1875 dB.
  bool channel_key(int ch) const;
  std::uint16_t carrier_attenuation(int ch) const;

  // The chip works through 36 operator slots per frame: the 18 of the first
  // register array, then the 18 of the second. Within an array, slots 0-5
  // are the two operators of channels 0-2 (first operators, then second),
  // 6-11 channels 3-5, 12-17 channels 6-8.
  static constexpr int k_slots = 36;
  static constexpr int k_channels = 18;

 private:
  enum eg_state : std::uint8_t { eg_attack, eg_decay, eg_sustain, eg_release };
  enum phase_kind : std::uint8_t { phase_normal, phase_hi_hat, phase_snare, phase_cymbal };

  // One operator slot. The running state changes every frame; the rest is
  // decoded from the registers whenever they change (refresh_slot). The
  // fields the frame loop reads come first.
  struct slot {
    std::uint32_t phase = 0;      // phase accumulator, 10.9 fixed (19 bits)
    std::uint32_t phase_inc = 0;  // per frame, 10.9 fixed, vibrato included
    std::uint32_t att_base = 0;   // (env + tl_ksl) * 8: attenuation in 1/256 of a factor of two
    std::uint32_t am_mask = 0;    // all ones when tremolo applies
    std::uint16_t wave_base = 0;  // waveform in effect * 1024
    std::uint32_t mod_mask = 0;   // all ones when a second operator is modulated
    std::uint8_t mod_a = 0;       // modulation = (outs[mod_a] + outs[mod_b]) >> mod_shift
    std::uint8_t mod_b = 0;
    std::uint8_t mod_shift = 0;
    std::uint8_t weight_a = 0;  // how many times the output is summed into A
    std::uint8_t weight_b = 0;  // and into B
    std::uint8_t gate = 0;      // rate_now, or k_watch while a stage change may be due
    std::uint32_t env = 0x1FF;  // envelope attenuation, 9 bits of 0.1875 dB
    std::uint32_t tl_ksl = 0;   // total level + key scaling, envelope units
    std::uint8_t rate_now = 0;  // effective rate 0-63 of the current stage
    eg_state state = eg_release;
    phase_kind kind = phase_normal;
    bool key = false;            // key as the envelope last sampled it
    bool key_target = false;     // the key the registers ask for
    bool attack_jump = false;    // attack rate 60-63: full level at key-on
    std::uint8_t sl = 0;         // sustain level in envelope units >> 4 (15 -> 31)
    std::uint8_t rates[4] = {};  // effective rate by stage (attack 0 if it jumps)
  };
  // gate value that runs the envelope stage logic every frame: rate 63
  // steps on every frame
  static constexpr std::uint8_t k_watch = 63;

  // One two-operator channel's frequency and routing as latched by writes.
  struct channel {
    std::uint16_t fnum = 0;  // F-number, 10 bits
    std::uint8_t block = 0;  // octave, 3 bits
    bool key = false;        // B0 bit 5
    bool out_a = true;       // C0 bit 4 (forced on by writes in OPL2 mode)
    bool out_b = true;       // C0 bit 5
  };

  void write_channel(int array, int index, int group, std::uint8_t value);
  void latch_fourop();
  void mark_all();
  void mark_channel(int ch);
  void refresh();
  void refresh_channel(int ch);
  void refresh_slot(int s, int ch);
  std::int32_t late_sum_a() const;
  std::int32_t late_sum_b() const;
  struct frame_context;
  template <bool drums, bool first_op>
  std::int32_t run_slot(int s, const frame_context& f);
  void envelope_step(slot& o, const frame_context& f);
  template <bool drums, bool op2_late_a, bool late_a, bool op2_late_b>
  void run_group(int base, const frame_context& f, std::int32_t& a, std::int32_t& a_late,
                 std::int32_t& b, std::int32_t& b_late);
  void key_edges(std::uint64_t pending, const std::uint32_t* env_before);
  bool group_can_freeze(int g) const;
  void snapshot_group(int g);
  bool group_repeats(int g) const;
  void add_frozen(int g);
  void watch_for_stillness(std::uint64_t frame);
  void step(std::int32_t& a_now, std::int32_t& b_next);

  // Output history: outs_[2 s] is slot s's latest output, outs_[2 s + 1] the
  // one before; outs_[k_zero] is always 0 (the source of no modulation).
  static constexpr int k_zero = 2 * k_slots;
  std::int16_t outs_[2 * k_slots + 2] = {};

  slot slots_[k_slots];
  channel channels_[k_channels];
  std::uint8_t regs_[0x200] = {};  // raw register file
  bool fourop_[6] = {};            // 4-op pairs (104 bits as latched)

  // global registers
  bool opl3_mode_ = false;  // 105 bit 0
  bool nts_ = false;        // 08 bit 6: note select for key scaling of rate
  bool dam_ = false;        // BD bit 7: tremolo depth 4.875 dB (else 1.125)
  bool dam_prev_ = false;   // dam_ one frame ago: the tremolo sees it late
  bool dvb_ = false;        // BD bit 6: vibrato depth 14 cents (else 7)
  bool rhythm_ = false;     // BD bit 5
  std::uint8_t drums_ = 0;  // BD bits 4-0: BD SD TOM TC HH keys

  // timing
  std::uint64_t frame_ = 0;              // frames since power-on (envelope timer, LFOs)
  std::uint8_t vib_pos_ = 0;             // vibrato position 0-7 the phase steps were decoded for
  std::uint8_t trem_pos_ = 0;            // tremolo position 0-209, one step per 64 frames
  std::uint32_t vib_channels_ = 0;       // channels with a vibrato slot (bit per channel)
  std::uint32_t noise_ = 1;              // 23-bit noise register as the hi-hat reads it
  std::uint16_t cymbal_phase_prev_ = 0;  // slot 17's 10-bit phase one frame ago

  // output pipeline
  std::uint32_t dirty_ = 0;        // channels whose decoded state is stale (bit per channel)
  std::uint64_t key_pending_ = 0;  // slots whose key differs from what the envelope saw

  // Groups of six slots (three two-operator channels) that are silent and
  // stand still: their outputs repeat until something is written, so the
  // frame loop skips them and adds their outputs from frozen_sums_.
  std::uint8_t frozen_groups_ = 0;          // bit per group 0-5 (slots 6g to 6g+5)
  std::uint8_t candidate_groups_ = 0;       // silent and still, outputs not yet seen to repeat
  std::int16_t group_snapshot_[6][9] = {};  // per channel: out and out before of op 1, out of op 2
  std::int32_t frozen_sums_[4] = {};        // A now, A next frame, B next frame, B the frame after
  std::int32_t late_a_ = 0;                 // slots 15-35 of the last frame, for output A
  std::int32_t late_b_ = 0;                 // slots 33-35 of the last frame, for output B
  std::int16_t pending_b_ = 0;              // output B of the next frame, complete
};

}  // namespace nuv
