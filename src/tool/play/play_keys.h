// The keys of nuvtool play, turned into commands for the player: a small
// state machine, since a channel key means channels 11-18 after Tab (or
// with Shift) and solos its channel after s.
#pragma once
#include <cstdint>

#include "platform/text_screen.h"

namespace nuv {

enum class play_action : std::uint8_t {
  none,
  toggle_pause,
  seek,           // value: seconds, -5 or +5
  order_step,     // value: -1 previous order position, +1 next
  next_file,      //
  previous_file,  //
  toggle_mute,    // value: FM channel, 0-based
  solo,           // value: FM channel; soloed already: every channel on again
  unmute_all,     //
  volume_step,    // value: dB, -1 or +1
  toggle_loop,    // loop for ever, or the count again
  toggle_help,    // the page of every key
  redraw,         // the whole screen drawn afresh (Ctrl-L, a resize)
  quit,
};

struct play_command {
  play_action action = play_action::none;
  int value = 0;
  friend bool operator==(const play_command&, const play_command&) = default;
};

class play_keys {
 public:
  static constexpr int k_seek_seconds = 5;
  // Digits 1-9 and 0 are channels 1-10, or 11-20 in the high bank; the
  // chips have 18.
  static constexpr int k_channels_per_bank = 10;

  play_command press(const key_press& key);

  // The song's FM channels: with 10 or fewer, Tab does nothing and the
  // digits stay on channels 1-10.
  void set_channel_count(int count) {
    channel_count_ = count;
    if (count <= k_channels_per_bank) high_bank_ = false;
  }

  // Whether the digits stand for channels 11-18 now.
  bool high_bank() const { return high_bank_; }
  // Whether s has been pressed and the next channel key solos its channel.
  bool solo_pending() const { return solo_pending_; }

 private:
  // The channel (0-based) a key names, or -1.
  int channel_of(const key_press& key) const;

  int channel_count_ = 18;
  bool high_bank_ = false;
  bool solo_pending_ = false;
};

}  // namespace nuv
