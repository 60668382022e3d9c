// One line of one track as the module stores it, read in place:
//
//   note byte         bits 0-6 note (0 none, 1-96 notes, 127 key off)
//                     bit 7    an instrument byte follows
//   instrument byte   bits 0-6 instrument (0 no change)
//                     bit 7    effect pairs follow
//   effect pair       effect byte: bits 0-6 effect, bit 7 another pair follows
//                     parameter byte: all 8 bits, never looked at for bit 7
//
// So an event is 1 byte, 2 bytes, or 2 + 2k bytes with k effect pairs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

inline constexpr std::uint8_t k_event_more = 0x80;   // another byte of the event follows
inline constexpr std::uint8_t k_event_value = 0x7F;  // note, instrument or effect number
inline constexpr std::uint8_t k_note_key_off = 127;

// Length in bytes of the event at p, or 0 when the bytes up to end do not hold
// a whole event (a damaged or cut track).
inline std::size_t event_length(const unsigned char* p, const unsigned char* end) {
  if (p == nullptr || p >= end) return 0;
  const std::size_t available = static_cast<std::size_t>(end - p);
  if ((p[0] & k_event_more) == 0) return 1;
  if (available < 2) return 0;
  if ((p[1] & k_event_more) == 0) return 2;
  std::size_t length = 2;
  for (;;) {
    if (available - length < 2) return 0;
    const bool more = (p[length] & k_event_more) != 0;
    length += 2;
    if (!more) return length;
  }
}

// An event split into its pieces. Pieces that the bytes up to the end of the
// track do not hold are left out: a cut instrument byte counts as absent, and
// only the whole effect pairs before the cut are kept.
struct track_event {
  std::uint8_t note = 0;  // bits 0-6 of the note byte
  bool has_instrument = false;
  std::uint8_t instrument = 0;  // bits 0-6 of the instrument byte
  bool has_effects = false;
  const unsigned char* effects = nullptr;  // first effect pair
  std::size_t effect_pairs = 0;
};

inline track_event decode_event(const unsigned char* p, const unsigned char* end) {
  track_event event;
  if (p == nullptr || p >= end) return event;
  const std::size_t available = static_cast<std::size_t>(end - p);
  event.note = p[0] & k_event_value;
  if ((p[0] & k_event_more) == 0 || available < 2) return event;
  event.has_instrument = true;
  event.instrument = p[1] & k_event_value;
  if ((p[1] & k_event_more) == 0) return event;
  event.has_effects = true;
  event.effects = p + 2;
  std::size_t offset = 2;
  while (available - offset >= 2) {
    ++event.effect_pairs;
    const bool more = (p[offset] & k_event_more) != 0;
    offset += 2;
    if (!more) break;
  }
  return event;
}

}  // namespace nuv
