// The key map of nuvtool play.
#include "tool/play/play_keys.h"

#include <string_view>

namespace nuv {

namespace {

// Shift with 1 ... 0 on a US keyboard: channels 11 ... 20.
constexpr std::u32string_view k_shifted_digits = U"!@#$%^&*()";
// Control keys come as characters numbered by their letter's place in the alphabet: C is 3, L is
// 12.
constexpr char32_t k_ctrl_c = 3;
constexpr char32_t k_ctrl_l = 12;

}  // namespace

// The result runs from 0 to 19 whatever channel_count_ is.
int play_keys::channel_of(const key_press& key) const {
  if (key.kind != key_press::character) return -1;
  const char32_t c = key.ch;
  if (c >= U'0' && c <= U'9') {
    // 0 stands for ten, so it gives 9; 3 gives 2, or 12 in the high bank.
    const int digit = c == U'0' ? k_channels_per_bank : static_cast<int>(c - U'0');
    return digit - 1 + (high_bank_ ? k_channels_per_bank : 0);
  }
  // The position in the string is the offset: # is at 2, so channel index 12, in either bank.
  const std::size_t shifted = k_shifted_digits.find(c);
  if (shifted != std::u32string_view::npos) return k_channels_per_bank + static_cast<int>(shifted);
  return -1;
}

play_command play_keys::press(const key_press& key) {
  // These two return before the solo state is looked at, so a resize between s and its digit does
  // not cancel the solo.
  if (key.kind == key_press::none) return {};
  if (key.kind == key_press::resize) return {play_action::redraw, 0};
  const bool tab =
      (key.kind == key_press::character && key.ch == U'\t') || key.kind == key_press::back_tab;
  if (tab) {
    // The bank changes without ending a pending solo: s, Tab, 3 solos 13.
    if (channel_count_ > k_channels_per_bank) high_bank_ = !high_bank_;
    return {};
  }
  const int channel = channel_of(key);
  if (solo_pending_) {
    // Cleared before the key is judged, so one key ends the wait whatever it is. A key that none
    // of the branches takes falls through: s, then space, pauses.
    solo_pending_ = false;
    if (channel >= 0) return {play_action::solo, channel};
    if (key.kind == key_press::character && (key.ch == U's' || key.ch == U'S'))
      return {play_action::unmute_all, 0};
    // Esc takes back the s; any other key does what it always does.
    if (key.kind == key_press::escape) return {};
  }
  // Without a pending solo the same key mutes, so this has to come after the block above.
  if (channel >= 0) return {play_action::toggle_mute, channel};
  switch (key.kind) {
    case key_press::left:
      return {play_action::seek, -k_seek_seconds};
    case key_press::right:
      return {play_action::seek, k_seek_seconds};
    case key_press::up:
      return {play_action::order_step, -1};
    case key_press::down:
      return {play_action::order_step, 1};
    case key_press::escape:
      return {play_action::quit, 0};
    // Character keys go on to the switch on their character; kinds not listed do nothing.
    case key_press::character:
      break;
    default:
      return {};
  }
  switch (key.ch) {
    case U' ':
      return {play_action::toggle_pause, 0};
    case U'n':
    case U'N':
      return {play_action::next_file, 0};
    case U'p':
    case U'P':
      return {play_action::previous_file, 0};
    case U's':
    case U'S':
      // The first s gives no command. A second one is caught above and turns every channel on.
      solo_pending_ = true;
      return {};
    case U'+':
    case U'=':
      return {play_action::volume_step, 1};
    case U'-':
    case U'_':
      return {play_action::volume_step, -1};
    case U'l':
    case U'L':
      return {play_action::toggle_loop, 0};
    case U'?':
    case U'h':
    case U'H':
      return {play_action::toggle_help, 0};
    case k_ctrl_l:
      return {play_action::redraw, 0};
    case U'q':
    case U'Q':
    case k_ctrl_c:
      return {play_action::quit, 0};
    default:
      return {};
  }
}

}  // namespace nuv
