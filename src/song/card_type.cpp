// The routing of tracks to FM channels by card type.
#include "song/card_type.h"

#include <algorithm>

namespace nuv {

// Starts with each track unrouted (channel -1) and fills in only what the card type plays, so
// skipped tracks stay silent; last is clamped to keep indexes inside the table.
std::array<track_route, song::k_max_tracks> route_tracks(const song& s) {
  std::array<track_route, song::k_max_tracks> routes{};
  const unsigned last = std::min<unsigned>(s.last_track, song::k_max_tracks - 1);
  const unsigned last_left = s.last_left_track;
  const unsigned last_in_bank = k_channels_per_bank - 1;
  auto play = [&](unsigned track, unsigned channel, output_side side) {
    if (track < routes.size()) routes[track] = {static_cast<int>(channel), side};
  };
  switch (s.card_type) {
    case k_card_adlib:
    case k_card_sb_opl2:
      for (unsigned t = 0; t <= std::min(last, last_in_bank); ++t) play(t, t, output_side::both);
      break;
    case k_card_sb_dual_opl2:
      // With last_left_track 12, tracks 9 to 12 play nowhere: this loop stops at 8 and the right
      // group starts at 13.
      for (unsigned t = 0; t <= std::min({last_left, last_in_bank, last}); ++t)
        play(t, t, output_side::left);
      if (last > last_left) {
        for (unsigned t = last_left + 1; t <= std::min(last_left + k_channels_per_bank, last);
             ++t) {
          // The first right track lands on channel 9: with last_left_track 3, track 4 gives 4 + 8
          // - 3 = 9 and track 12 gives 17.
          play(t, t + last_in_bank - last_left, output_side::right);
        }
      }
      break;
    case k_card_sb_opl3:
      for (unsigned t = 0; t <= last; ++t)
        play(t, t, t > last_left ? output_side::right : output_side::left);
      break;
    default:
      break;
  }
  return routes;
}

}  // namespace nuv
