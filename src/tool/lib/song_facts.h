// What can be read off a loaded song without playing it: how its tracks
// reach the FM channels and the outputs, its timer rate, the effects its
// track data holds.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nuv {

class song;

inline constexpr std::uint32_t k_timer_clock_hz = 1193182;  // the PC timer's input clock

// Timer channel 0 divisor for a tempo: 2982950 / (tempo + 45) in 16 bits.
std::uint16_t timer_divisor_for_tempo(std::uint16_t tempo);
// Ticks per second of that divisor (a divisor of 0 counts 65536).
double ticks_per_second_for_tempo(std::uint16_t tempo);

enum class output_side : std::uint8_t { not_played, both, left, right };

struct track_route {
  int channel = -1;  // FM channel 0-17, -1 when the card type never plays the track
  output_side side = output_side::not_played;
};

// The driver's routing for the song's card type: types 0 and 1 play tracks
// 0-8 on channels 0-8 (both outputs); type 2 plays the left group on the
// first chip and the tracks after last_left_track on the second (channels
// 9 up); type 3 plays every track on its own channel, left up to
// last_left_track and right after it; other types play nothing.
std::array<track_route, 18> route_tracks(const song& s);

// Card type in words.
std::string describe_card_type(int card_type);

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
