// The card types a module names, and which FM channel plays each of its
// tracks under them: the one place where the routing is written down.
#pragma once
#include <array>
#include <cstdint>

#include "song/song.h"

namespace nuv {

// A module's card_type (any 16-bit value; these four name hardware).
enum card_type_id : std::int16_t {
  k_card_adlib = 0,         // one OPL2 at 0x388
  k_card_sb_opl2 = 1,       // Sound Blaster, one OPL2 at 0x220
  k_card_sb_dual_opl2 = 2,  // Sound Blaster, OPL2 left at 0x220 and right at 0x222
  k_card_sb_opl3 = 3,       // Sound Blaster, OPL3 with register arrays at 0x220 and 0x222
};

// FM channels 0-8 lie in the first register bank (or chip), 9-17 in the
// second, where channel c is addressed as c - 9.
inline constexpr unsigned k_channels_per_bank = 9;

enum class output_side : std::uint8_t { not_played, both, left, right };

struct track_route {
  int channel = -1;  // FM channel 0-17, -1 when the card type never plays the track
  output_side side = output_side::not_played;
};

// Types 0 and 1 play tracks 0 to min(last_track, 8) on channels 0-8 (both
// outputs). Type 2 plays the left group, tracks 0 to min(last_left_track,
// 8, last_track), on the first chip, then, when last_track is above
// last_left_track, tracks last_left_track + 1 to min(last_left_track + 9,
// last_track) on channels 9 up. Type 3 plays every track t on channel t,
// left up to last_left_track and right after it. Other types play nothing.
// Track numbers compare unsigned. Played in track order, the left group
// comes before the right one, as the player plays them.
std::array<track_route, song::k_max_tracks> route_tracks(const song& s);

}  // namespace nuv
