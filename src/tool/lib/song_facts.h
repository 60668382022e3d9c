// What can be read off a loaded song without playing it: how its tracks
// reach the FM channels and the outputs, its timer rate, the effects its
// track data holds.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "song/card_type.h"

namespace nuv {

class song;

// Ticks per second of the timer divisor the player programs for a tempo (a
// divisor of 0 counts 65536).
double ticks_per_second_for_tempo(std::uint16_t tempo);

// Card type in words.
std::string describe_card_type(int card_type);

// The comment as a file tag takes it: its lines that are not empty, in
// UTF-8, one a line.
std::string comment_tag_text(const song& s);

struct effect_use {
  int effect = 0;          // 1-127
  int parameter_kind = 0;  // for effect 15: 0 break, 1 stop (255), 2 tempo; otherwise 0
  std::uint64_t uses = 0;  // events on played lines that carry it
};

// Every effect that the lines of the song's blocks carry (effect 0, the
// blank filler, left out), in order of number. Lines are read as playback
// reads them: lines 0 to last_line of each block, each track's data no
// further than its buffer holds.
std::vector<effect_use> effects_used(const song& s);
// "tone portamento", "set speed", ... ("no action" for unused numbers).
std::string describe_effect(int effect, int parameter_kind);

}  // namespace nuv
