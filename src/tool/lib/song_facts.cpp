// Routing, timer rate and effect census of a song.
#include "tool/lib/song_facts.h"

#include <algorithm>
#include <map>

#include "driver/music_driver.h"
#include "hw/pit.h"
#include "song/song.h"
#include "song/text_encoding.h"
#include "song/track_event.h"

namespace nuv {

double ticks_per_second_for_tempo(std::uint16_t tempo) {
  const std::uint32_t d = music_driver::compute_timer_setting(tempo);
  // The 16-bit divisor has no room for 65536, which is counted as 0. Taken literally, 0 would
  // divide by zero; here it gives the slowest rate instead.
  return static_cast<double>(k_timer_clock_hz) / static_cast<double>(d == 0 ? 65536u : d);
}

std::string comment_tag_text(const song& s) {
  std::string text;
  for (const std::string& line : comment_lines_of(s)) {
    if (line.empty()) continue;
    // The newline goes before each kept line but the first, so none trails: the lines "A", "", "B"
    // become "A", newline, "B".
    if (!text.empty()) text += '\n';
    text += cp437_to_utf8(line);
  }
  return text;
}

std::string describe_card_type(int card_type) {
  switch (card_type) {
    case 0:
      return "AdLib (one OPL2, mono)";
    case 1:
      return "Sound Blaster with one OPL2 (mono)";
    case 2:
      return "Sound Blaster with two OPL2 chips (first left, second right)";
    case 3:
      return "Sound Blaster with an OPL3 (stereo)";
    default:
      return "unknown card type " + std::to_string(card_type) + " (plays nothing)";
  }
}

// Walks the blocks, then the tracks of each, then the events of each track, counting by number and
// kind. The map keeps its keys sorted, which gives the result its order: by number, then by kind.
std::vector<effect_use> effects_used(const song& s) {
  std::map<std::pair<int, int>, std::uint64_t> counts;
  // last_block and last_track are inclusive, hence <=. The second test keeps a larger value from
  // running past the fixed arrays.
  for (unsigned b = 0; b <= s.last_block && b < song::k_max_blocks; ++b) {
    const block* blk = s.blocks[b];
    if (blk == nullptr) continue;
    for (unsigned t = 0; t <= s.last_track && t < song::k_max_tracks; ++t) {
      const unsigned char* p = blk->tracks[t];
      if (p == nullptr) continue;
      const unsigned char* end = p + blk->track_bytes[t];
      // Events vary in length, so a line can be reached only by stepping over those before it. The
      // walk ends at the last line or at the end of the track's buffer, whichever comes first.
      for (unsigned line = 0; line <= blk->last_line && p != nullptr && p < end; ++line) {
        const track_event e = decode_event(p, end);
        for (std::size_t i = 0; i < e.effect_pairs; ++i) {
          // Pairs lie flat in the array: pair i has its number at 2 * i and its parameter right
          // after. The mask drops the bits that are not part of the number.
          const int number = e.effects[2 * i] & k_event_value;
          const int parameter = e.effects[2 * i + 1];
          if (number == 0) continue;
          int kind = 0;
          // Only effect 15 is split by parameter: 0 counts as kind 0, 255 as kind 1, and anything
          // between, such as 120, as kind 2. describe_effect reads the same codes.
          if (number == 15) kind = parameter == 0 ? 0 : (parameter == 255 ? 1 : 2);
          ++counts[{number, kind}];
        }
        const std::size_t length = event_length(p, end);
        // A length of 0 means no further event can be reached. Setting p to null ends this track;
        // adding 0 would count the same event again for each remaining line.
        p = length == 0 ? nullptr : p + length;
      }
    }
  }
  std::vector<effect_use> out;
  for (const auto& [key, uses] : counts) out.push_back({key.first, key.second, uses});
  return out;
}

std::string describe_effect(int effect, int parameter_kind) {
  switch (effect) {
    case 1:
      return "slide up";
    case 2:
      return "slide down";
    case 3:
      return "tone portamento";
    case 4:
      return "vibrato";
    case 9:
      return "set speed";
    case 11:
      return "position jump";
    case 12:
      return "set volume";
    case 13:
      return "volume slide";
    case 15:
      return parameter_kind == 0 ? "break to the next position"
                                 : (parameter_kind == 1 ? "stop" : "set tempo");
    default:
      return "no action";
  }
}

}  // namespace nuv
