// The key map: what each key asks for, Tab's bank of channels, Shift's
// digits, and s followed by a channel.
#include "tool/play/play_keys.h"

#include <gtest/gtest.h>

namespace nuv {

namespace {

// The bank and a pending s live in the keys object, so the order of presses within a test matters.
play_command press(play_keys& keys, char32_t c) {
  return keys.press(key_press::of(c));
}
play_command press(play_keys& keys, key_press::kind_type k) {
  return keys.press(key_press::of(k));
}

}  // namespace

TEST(play_keys, every_key_of_the_help) {
  play_keys keys;
  // The whole command is compared: the action and its number, which is 0 for actions that need
  // none.
  EXPECT_EQ(press(keys, U' '), (play_command{play_action::toggle_pause, 0}));
  // The number of a seek is in seconds, negative for back; that of an order step is in positions.
  EXPECT_EQ(press(keys, key_press::left), (play_command{play_action::seek, -5}));
  EXPECT_EQ(press(keys, key_press::right), (play_command{play_action::seek, 5}));
  EXPECT_EQ(press(keys, key_press::up), (play_command{play_action::order_step, -1}));
  EXPECT_EQ(press(keys, key_press::down), (play_command{play_action::order_step, 1}));
  EXPECT_EQ(press(keys, U'n'), (play_command{play_action::next_file, 0}));
  EXPECT_EQ(press(keys, U'p'), (play_command{play_action::previous_file, 0}));
  EXPECT_EQ(press(keys, U'+'), (play_command{play_action::volume_step, 1}));
  // On a US keyboard = is the + key without Shift, so both raise the volume.
  EXPECT_EQ(press(keys, U'='), (play_command{play_action::volume_step, 1}));
  EXPECT_EQ(press(keys, U'-'), (play_command{play_action::volume_step, -1}));
  EXPECT_EQ(press(keys, U'l'), (play_command{play_action::toggle_loop, 0}));
  EXPECT_EQ(press(keys, U'?'), (play_command{play_action::toggle_help, 0}));
  // 0x0C is the byte a terminal sends for Ctrl-L. A resize asks for the same redraw.
  EXPECT_EQ(press(keys, U'\x0c'), (play_command{play_action::redraw, 0}));
  EXPECT_EQ(press(keys, key_press::resize), (play_command{play_action::redraw, 0}));
  EXPECT_EQ(press(keys, U'q'), (play_command{play_action::quit, 0}));
  EXPECT_EQ(press(keys, U'Q'), (play_command{play_action::quit, 0}));
  EXPECT_EQ(press(keys, key_press::escape), (play_command{play_action::quit, 0}));
  EXPECT_EQ(press(keys, U'\x03'), (play_command{play_action::quit, 0})) << "Ctrl-C as a byte";
}

TEST(play_keys, keys_without_a_meaning_do_nothing) {
  play_keys keys;
  for (const char32_t c : {U'x', U'z', U'\r', U'\u00e9'})
    EXPECT_EQ(press(keys, c).action, play_action::none);
  for (const auto k : {key_press::none, key_press::other, key_press::page_up, key_press::home})
    EXPECT_EQ(press(keys, k).action, play_action::none);
}

TEST(play_keys, digits_mute_channels_1_to_10_and_shifted_ones_11_to_18) {
  play_keys keys;
  // Channels are counted from 0 in commands: key 1 is channel 0, key 9 is channel 8, and key 0
  // stands for the tenth, 9.
  EXPECT_EQ(press(keys, U'1'), (play_command{play_action::toggle_mute, 0}));
  EXPECT_EQ(press(keys, U'9'), (play_command{play_action::toggle_mute, 8}));
  EXPECT_EQ(press(keys, U'0'), (play_command{play_action::toggle_mute, 9}));
  // The shifted digits are those of a US keyboard: ! is Shift-1 and gives 10, * is Shift-8 and
  // gives 17.
  EXPECT_EQ(press(keys, U'!'), (play_command{play_action::toggle_mute, 10}));
  EXPECT_EQ(press(keys, U'*'), (play_command{play_action::toggle_mute, 17}));
}

TEST(play_keys, tab_turns_the_digits_to_channels_11_to_18_and_back) {
  play_keys keys;
  // Tab yields no command; it just changes what the digits after it mean.
  EXPECT_EQ(press(keys, U'\t').action, play_action::none);
  EXPECT_TRUE(keys.high_bank());
  // The high bank adds 10: key 1 gives 0 + 10, key 8 gives 7 + 10 = 17, the last of 18 channels.
  EXPECT_EQ(press(keys, U'1'), (play_command{play_action::toggle_mute, 10}));
  EXPECT_EQ(press(keys, U'8'), (play_command{play_action::toggle_mute, 17}));
  EXPECT_EQ(press(keys, U'!'), (play_command{play_action::toggle_mute, 10}))
      << "Shift names the high channels in either bank";
  // Shift-Tab also switches the bank; with two banks either direction ends in the other one.
  press(keys, key_press::back_tab);
  EXPECT_FALSE(keys.high_bank());
  EXPECT_EQ(press(keys, U'1'), (play_command{play_action::toggle_mute, 0}));

  // A song of 9 channels has no high bank: a next song of 9 leaves it, and
  // Tab then does nothing.
  press(keys, U'\t');
  // The count takes effect at once, without waiting for the next key, so no digit can still name a
  // channel above 9.
  keys.set_channel_count(9);
  EXPECT_FALSE(keys.high_bank());
  press(keys, U'\t');
  EXPECT_FALSE(keys.high_bank());
  EXPECT_EQ(press(keys, U'1'), (play_command{play_action::toggle_mute, 0}));
}

TEST(play_keys, s_then_a_channel_solos_it) {
  play_keys keys;
  // The first s is held back as pending and yields nothing until the next key settles it.
  EXPECT_EQ(press(keys, U's').action, play_action::none);
  EXPECT_TRUE(keys.solo_pending());
  EXPECT_EQ(press(keys, U'3'), (play_command{play_action::solo, 2}));
  EXPECT_FALSE(keys.solo_pending());
  // Tab in between keeps the s: s, Tab, 3 solos channel 13.
  press(keys, U's');
  press(keys, U'\t');
  EXPECT_TRUE(keys.solo_pending());
  // The bank adds 10 to the digit's 2, giving 12, which is channel 13 counted from 1.
  EXPECT_EQ(press(keys, U'3'), (play_command{play_action::solo, 12}));
}

TEST(play_keys, s_twice_turns_every_channel_on_and_esc_takes_the_s_back) {
  play_keys keys;
  press(keys, U's');
  // The second s also uses up the pending state. Otherwise the s below would not start a new solo,
  // and the Esc after it would quit.
  EXPECT_EQ(press(keys, U's'), (play_command{play_action::unmute_all, 0}));
  press(keys, U's');
  EXPECT_EQ(press(keys, key_press::escape).action, play_action::none) << "Esc after s is no quit";
  EXPECT_FALSE(keys.solo_pending());
  EXPECT_EQ(press(keys, key_press::escape).action, play_action::quit);
  // Any other key after s does what it always does.
  press(keys, U's');
  // The pending s is dropped and the key acts in the same press, so it need not be pressed twice.
  EXPECT_EQ(press(keys, U' ').action, play_action::toggle_pause);
  EXPECT_FALSE(keys.solo_pending());
}

}  // namespace nuv
