// Taking the player's state, and its digest.
#include "engine/player_state.h"

#include <cstring>

namespace nuv {

namespace {

// Where the cursor goes when the line ends: the pending jump (to line 0 of
// that position, clamped to the last one), or the next line, the next
// position, or back to the first after the last.
void next_line(const song& s, const music_driver& d, std::uint16_t& position, std::uint16_t& line) {
  if (d.jump_position != music_driver::k_no_jump) {
    position = d.jump_position > s.last_position ? s.last_position : d.jump_position;
    // last_position comes from the song and may itself lie past the table, so the clamped result
    // is bounded a second time.
    if (position >= song::k_max_positions) position = song::k_max_positions - 1;
    line = 0;
    return;
  }
  // A block number out of range or an empty slot gives null, which counts as a finished block: the
  // cursor moves on to the next position.
  const block* b = s.current_block < song::k_max_blocks ? s.blocks[s.current_block] : nullptr;
  if (b != nullptr && s.current_line < b->last_line) {
    line = static_cast<std::uint16_t>(s.current_line + 1);
    return;
  }
  position = s.current_position >= s.last_position
                 ? 0
                 : static_cast<std::uint16_t>(s.current_position + 1);
  line = 0;
}

// Mixes 64-bit words in (a multiply-xorshift step per word).
class digest {
 public:
  void add(const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (size >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      mix(word);
      p += 8;
      size -= 8;
    }
    // Starting from the leftover size keeps tails of different lengths apart: bytes 01 02 03 give
    // 0x03010203. At most 7 bytes remain, so size and bytes fit in one word. A multiple of 8 still
    // mixes in a zero word.
    std::uint64_t tail = size;
    for (std::size_t i = 0; i < size; ++i) tail = (tail << 8) | p[i];
    mix(tail);
  }
  void add(std::uint64_t value) { mix(value); }
  std::uint64_t value() const { return h_ ^ (h_ >> 31); }

 private:
  void mix(std::uint64_t word) {
    // The shifted copies of h_ make the result depend on the order of the words, so the same
    // values held by different channels give different digests.
    h_ ^= word + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
    h_ *= 0xBF58476D1CE4E5B9ull;
    h_ ^= h_ >> 27;
  }
  std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

}  // namespace

player_state state_before_tick(const song& s, const music_driver& d, const pc_bus& bus) {
  player_state st;
  st.position = s.current_position;
  st.line = s.current_line;
  st.accumulated_ticks = d.accumulated_ticks;
  st.jump_position = d.jump_position;
  // The count has passed the speed, so the coming tick starts a new line: at speed 6 a count of 7
  // becomes count 1 on the next line. The move is worked out on the copy only; song and driver
  // stay untouched.
  if (d.playing != 0 && d.accumulated_ticks > s.speed) {
    next_line(s, d, st.position, st.line);
    st.accumulated_ticks = 1;
    st.jump_position = music_driver::k_no_jump;
  }
  st.speed = s.speed;
  st.tempo = s.tempo;
  st.playing = d.playing;
  st.programmed_tempo = d.programmed_tempo;
  for (std::size_t c = 0; c < music_driver::k_channels; ++c) {
    st.channel_freq[c] = d.channel_freq[c];
    st.slide_offset[c] = d.slide_offset[c];
    st.porta_target[c] = d.porta_target[c];
    st.porta_speed[c] = d.porta_speed[c];
    st.vibrato_up[c] = d.vibrato_up[c];
    st.vibrato_offset[c] = d.vibrato_offset[c];
  }
  std::memcpy(st.shadow_left.data(), d.shadow_left, st.shadow_left.size());
  std::memcpy(st.shadow_right.data(), d.shadow_right, st.shadow_right.size());
  st.divisor = bus.timer().divisor();
  // Kept as a distance, not a clock, so that ticks far apart in time can compare equal: a tick at
  // 1000 whose handler starts at 1012 gives 12.
  st.lateness = bus.next_handler_start() - bus.next_tick_clock();
  return st;
}

// Equal states must give equal digests, or find_exact_repeat misses the repeat. A field left out
// here would make differing states share a digest, each costing a replay from the start before the
// whole comparison rejects it.
std::uint64_t hash_of(const player_state& st) {
  digest h;
  h.add((std::uint64_t{st.position} << 48) | (std::uint64_t{st.line} << 32) |
        (std::uint64_t{st.accumulated_ticks} << 16) | st.jump_position);
  h.add((std::uint64_t{st.speed} << 48) | (std::uint64_t{st.tempo} << 32) |
        (std::uint64_t{st.playing} << 16) | st.programmed_tempo);
  for (std::size_t c = 0; c < music_driver::k_channels; ++c) {
    // The cast to 32 bits stops a negative offset from sign-extending over the register values
    // above it: -1 fills just the low half.
    h.add((std::uint64_t{st.channel_freq[c].a0} << 48) |
          (std::uint64_t{st.channel_freq[c].b0} << 32) |
          static_cast<std::uint32_t>(st.slide_offset[c]));
    h.add((std::uint64_t{static_cast<std::uint32_t>(st.porta_target[c])} << 32) |
          (std::uint64_t{st.porta_speed[c]} << 16) | st.vibrato_up[c]);
    h.add(static_cast<std::uint16_t>(st.vibrato_offset[c]));
  }
  h.add(st.shadow_left.data(), st.shadow_left.size());
  h.add(st.shadow_right.data(), st.shadow_right.size());
  h.add((std::uint64_t{st.divisor} << 32) ^ st.lateness);
  return h.value();
}

}  // namespace nuv
