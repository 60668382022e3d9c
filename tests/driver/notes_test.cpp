// Notes and effects: what one event does on one channel on the first tick of
// its line and on the ticks after it, register by register.
#include <gtest/gtest.h>

#include "driver_test_support.h"

namespace nuv {

namespace {
using bytes = std::vector<std::uint8_t>;

// Card type 0 with instrument 1 = register bytes 0x10.. in file order.
struct note_rig : driver_rig {
  // The one block has a single empty track, so the song adds no notes of its own and the recorded
  // writes come from the events a test plays.
  note_rig() {
    module_layout layout;
    layout.instruments = {{"", distinct_registers(0x10)}};
    layout.blocks = {{0, {0}}};
    EXPECT_TRUE(load(build_module(layout)));
  }
  // Plays one encoded event. Bit 7 of the note byte announces an instrument byte, bit 7 of the
  // instrument byte announces effect pairs, and bit 7 of an effect number announces another pair;
  // parameters use all eight bits. So B1 81 81 10 0C 3F is note 49, instrument 1, effect 1 with
  // 0x10, then effect 12 with 0x3F. A not_first_tick of 0 means the first tick of the line.
  void play(const bytes& event, std::uint16_t ch = 0, std::uint16_t not_first_tick = 0) {
    // A buffer of exactly the event's size: a read past it is caught by the
    // address sanitizer.
    auto copy = std::make_unique<unsigned char[]>(event.size());
    std::copy(event.begin(), event.end(), copy.get());
    music->play_one_note(copy.get(), copy.get() + event.size(), ch, not_first_tick);
  }
  // The A0 values written to channel 0 since the last call.
  std::vector<int> a0_writes() {
    std::vector<int> values;
    // Taking the writes empties the recording, so writes to other registers since the last call
    // are dropped as well.
    for (const register_write& w : take_writes()) {
      if (w.reg == 0xA0) values.push_back(w.value);
    }
    return values;
  }
};

// The file order is five modulator bytes, five carrier bytes, then C0, while the chip is written
// group by group with the modulator first. That is why 0x10 is followed by 0x15. No value is zero,
// so on zeroed shadows all eleven writes go out.
const std::vector<register_write> k_instrument_1_on_channel_0 = {
    {0x388, 0x20, 0x10}, {0x388, 0x23, 0x15}, {0x388, 0x40, 0x11}, {0x388, 0x43, 0x16},
    {0x388, 0x60, 0x12}, {0x388, 0x63, 0x17}, {0x388, 0x80, 0x13}, {0x388, 0x83, 0x18},
    {0x388, 0xC0, 0x1A}, {0x388, 0xE0, 0x14}, {0x388, 0xE3, 0x19}};

TEST(play_one_note, an_empty_event_does_nothing_on_any_tick) {
  note_rig r;
  for (std::uint16_t tick : std::initializer_list<std::uint16_t>{0, 1}) {
    r.play({0x00}, 0, tick);
    r.play({0x80, 0x00}, 0, tick);
  }
  EXPECT_TRUE(r.ports.operations().empty());
}

TEST(play_one_note, first_tick_sends_key_off_instrument_effects_then_the_keyed_note) {
  note_rig r;
  // Note 38 lies in another octave and has other low F-number bits (A0 0x6B, B0 0x2D), so the
  // key-off below has to send both registers.
  r.play({0x26});  // note 38 keyed on first
  r.take_writes();
  // Note 49, instrument 1, slide up by 16 and set volume 63.
  r.play({0xB1, 0x81, 0x81, 0x10, 0x0C, 0x3F});
  std::vector<register_write> expected = {{0x388, 0xA0, 0x57}, {0x388, 0xB0, 0x11}};
  expected.insert(expected.end(), k_instrument_1_on_channel_0.begin(),
                  k_instrument_1_on_channel_0.end());
  expected.push_back({0x388, 0x43, 0x00});  // loudest, keeping the key scale bits of 0x16
  expected.push_back({0x388, 0xA0, 0x58});  // 343 + (16 >> 4)
  expected.push_back({0x388, 0xB0, 0x31});
  EXPECT_EQ(r.take_writes(), expected);
}

// F-numbers 343 (0x157) and 432 (0x1B0) share their high bits, so B0 stays 0x31 and the shadow
// holds it back. A key-off in between would show as an extra B0 write.
TEST(play_one_note, a_new_note_without_instrument_is_not_attacked_again) {
  note_rig r;
  r.play({0x31});  // note 49
  r.take_writes();
  r.play({0x35});  // note 53: same block, only the low F-number bits change
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0xA0, 0xB0}}));
  r.play({0x35});
  EXPECT_TRUE(r.ports.operations().empty());
}

// Note value 127 is the key-off. It clears only bit 0x20 of B0, 0x31 to 0x11, and leaves the pitch
// in place.
TEST(play_one_note, key_off_acts_on_the_first_tick_only) {
  note_rig r;
  r.play({0x31});
  r.take_writes();
  r.play({0x7F}, 0, 1);
  EXPECT_TRUE(r.ports.operations().empty());
  r.play({0x7F});
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0xB0, 0x11}}));
}

TEST(play_one_note, key_off_with_an_instrument_stays_keyed_off) {
  note_rig r;
  r.play({0x31});
  r.take_writes();
  // 0xFF is the key-off value 127 with bit 7 set for the instrument byte. Unlike a note with an
  // instrument, it must not end with a B0 write of 0x31.
  r.play({0xFF, 0x01});
  std::vector<register_write> expected = {{0x388, 0xB0, 0x11}};
  expected.insert(expected.end(), k_instrument_1_on_channel_0.begin(),
                  k_instrument_1_on_channel_0.end());
  EXPECT_EQ(r.take_writes(), expected);
}

TEST(play_one_note, an_instrument_on_a_silent_channel_writes_no_frequency) {
  note_rig r;
  r.play({0x80, 0x01});
  EXPECT_EQ(r.take_writes(), k_instrument_1_on_channel_0);
  r.play({0x80, 0x01}, 0, 1);  // instruments change on the first tick only
  EXPECT_TRUE(r.ports.operations().empty());
}

// Note 97 has a zero table entry, so only the key-on bit goes out; A0 is already 0 in the shadow.
TEST(play_one_note, notes_above_96_start_at_f_number_0_block_0) {
  note_rig r;
  r.play({0x61});
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0xB0, 0x20}}));
  EXPECT_EQ(r.music->channel_freq[0].a0, 0);
}

// Linear pitch is the F-number times two to the power of the block: 343 * 16 = 5488 and 432 * 16 =
// 6912. The gap of 1424 is 22 steps of 64 plus a last one cut to 16. Each full step moves the
// F-number by 64 >> 4 = 4, and B0 never changes because the high bits stay the same.
TEST(tone_portamento, glides_to_the_target_and_lands_on_it) {
  note_rig r;
  r.play({0x31});  // note 49: F-number 343, block 4, linear pitch 5488
  r.take_writes();
  const bytes glide = {0xB5, 0x80, 0x03, 0x40};  // note 53 (6912) as target, speed 64
  r.play(glide);
  EXPECT_EQ(r.music->porta_target[0], 6912);
  std::vector<int> expected = {347};
  // The first tick already made one step, so tick 22 makes the 23rd. Ticks 23 and 24 check that
  // nothing is sent after landing.
  for (int tick = 1; tick < 25; ++tick) {
    r.play(glide, 0, 1);
    if (tick < 22) expected.push_back(347 + 4 * tick);
  }
  expected.push_back(432 & 0xFF);  // the 23rd step lands exactly
  std::vector<int> sent = r.a0_writes();
  for (int& v : expected) v &= 0xFF;
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(r.music->slide_offset[0], 1424);
}

// The note only sets the target: the key-off goes out at the old pitch, without A0 because 0x57 is
// already on the chip. The step of 64 then gives 347, which is 0x15B.
TEST(tone_portamento, with_an_instrument_attacks_again_at_the_present_pitch) {
  note_rig r;
  r.play({0x31});
  r.take_writes();
  r.play({0xB5, 0x81, 0x03, 0x40});
  std::vector<register_write> expected = {{0x388, 0xB0, 0x11}};  // key off at 343, block 4
  expected.insert(expected.end(), k_instrument_1_on_channel_0.begin(),
                  k_instrument_1_on_channel_0.end());
  expected.push_back({0x388, 0xA0, 0x5B});  // after this tick's step
  expected.push_back({0x388, 0xB0, 0x31});
  EXPECT_EQ(r.take_writes(), expected);
}

TEST(tone_portamento, on_a_keyed_off_channel_moves_without_keying_on) {
  note_rig r;
  r.play({0x31});
  r.play({0x7F});
  r.take_writes();
  r.play({0xB5, 0x80, 0x03, 0x40});
  EXPECT_EQ(r.take_writes(), (std::vector<register_write>{{0x388, 0xA0, 0x5B}}));
}

// The first event finds no stored speed and does not move. The second stores 5 and moves at once
// to -5; the third, with parameter 0, moves another 5 on a later tick.
TEST(tone_portamento, speed_0_keeps_the_last_speed_which_starts_at_0) {
  note_rig r;
  r.play({0x31});
  r.play({0x80, 0x80, 0x03, 0x00});
  EXPECT_EQ(r.music->slide_offset[0], 0);
  r.play({0x80, 0x80, 0x03, 0x05});
  r.play({0x80, 0x80, 0x03, 0x00}, 0, 1);
  // No portamento note since the reset: the target is pitch 0, below.
  EXPECT_EQ(r.music->slide_offset[0], -10);
}

// No target was set, so it is pitch 0. After six steps the pitch is -57, and another full 100
// would overshoot, so the seventh step stops at offset -343. The comparison has to be signed, or a
// negative pitch would count as above the target.
TEST(tone_portamento, below_zero_turns_back_up_to_the_target) {
  note_rig r;
  r.play({0x01});                    // note 1: linear pitch 343
  r.music->slide_offset[0] = -1000;  // slid down to -657
  const bytes toward_zero = {0x80, 0x80, 0x03, 100};
  std::vector<std::int32_t> offsets;
  for (int tick = 0; tick < 9; ++tick) {
    r.play(toward_zero, 0, tick == 0 ? 0 : 1);
    offsets.push_back(r.music->slide_offset[0]);
  }
  EXPECT_EQ(offsets,
            (std::vector<std::int32_t>{-900, -800, -700, -600, -500, -400, -343, -343, -343}));
}

// The high nibble is the step, 5, and the low nibble sets the depth. The swing starts downwards,
// and the offset turns after the step that passes the depth, here at -10 and 10.
TEST(vibrato, swings_by_its_step_and_turns_at_its_depth) {
  note_rig r;
  r.play({0x31});
  std::vector<int> offsets;
  for (int tick = 0; tick < 9; ++tick) {
    r.play({0x80, 0x80, 0x04, 0x52}, 0, tick == 0 ? 0 : 1);
    offsets.push_back(r.music->vibrato_offset[0]);
  }
  EXPECT_EQ(offsets, (std::vector<int>{-5, -10, -5, 0, 5, 10, 5, 0, -5}));
}

// Both pairs act on each tick, 5 + 7 = 12, which gives 72 after six ticks. In the second loop 0xFF
// is a plain parameter of 255, not a sign that more pairs follow.
TEST(slides, act_on_every_tick_and_repeat_within_one_event) {
  note_rig r;
  r.play({0x31});
  for (int tick = 0; tick < 6; ++tick)
    r.play({0x80, 0x80, 0x81, 0x05, 0x01, 0x07}, 0, tick == 0 ? 0 : 1);
  EXPECT_EQ(r.music->slide_offset[0], 6 * 12);
  for (int tick = 0; tick < 6; ++tick) r.play({0x80, 0x80, 0x02, 0xFF}, 0, tick == 0 ? 0 : 1);
  EXPECT_EQ(r.music->slide_offset[0], 72 - 6 * 255);
}

// The second 0x31 is the note already sounding, so the offsets are cleared by any new note and not
// just by a change of pitch.
TEST(slides, a_new_note_clears_the_offsets) {
  note_rig r;
  r.play({0x31});
  r.play({0x80, 0x80, 0x81, 0x40, 0x04, 0x52});
  r.play({0x31});
  EXPECT_EQ(r.music->slide_offset[0], 0);
  EXPECT_EQ(r.music->vibrato_offset[0], 0);
}

// A jump_position of 0xFFFF means no jump is pending. The event is first played on a later tick,
// where speed, jump and tempo must keep their starting values.
TEST(song_effects, speed_jump_and_tempo_act_on_the_first_tick_only) {
  note_rig r;
  r.play({0x80, 0x80, 0x89, 0x03, 0x8B, 0x02, 0x0F, 0x99}, 0, 1);
  EXPECT_EQ(r.tune->speed, 6);
  EXPECT_EQ(r.music->jump_position, 0xFFFF);
  EXPECT_EQ(r.tune->tempo, 130);
  r.play({0x80, 0x80, 0x89, 0x03, 0x8B, 0x02, 0x0F, 0x99});
  EXPECT_EQ(r.tune->speed, 3);
  EXPECT_EQ(r.music->jump_position, 2);
  EXPECT_EQ(r.tune->tempo, 0x99);
}

// Effect 15 depends on its parameter: 0 breaks, 0xFF stops, and values such as 0x99 set the tempo.
TEST(song_effects, break_goes_to_the_next_position_or_to_0_from_the_last) {
  note_rig r;
  r.tune->last_position = 4;
  r.tune->current_position = 2;
  r.play({0x80, 0x80, 0x0F, 0x00});
  EXPECT_EQ(r.music->jump_position, 3);
  r.tune->current_position = 4;
  r.play({0x80, 0x80, 0x0F, 0x00});
  EXPECT_EQ(r.music->jump_position, 0);
  // A later jump in the same tick wins.
  r.play({0x80, 0x80, 0x8F, 0x00, 0x0B, 0x07});
  EXPECT_EQ(r.music->jump_position, 7);
}

TEST(song_effects, stop_clears_playing_and_the_rest_of_the_event_still_plays) {
  note_rig r;
  r.music->start_playing();
  r.play({0x31, 0x00});
  r.play({0x80, 0x80, 0x8F, 0xFF, 0x01, 0x10});
  EXPECT_EQ(r.music->playing, 0);
  // The slide pair comes after the stop in the same event, so an offset of 16 shows that the
  // remaining pairs were still run.
  EXPECT_EQ(r.music->slide_offset[0], 16);
  EXPECT_EQ(r.tune->tempo, 130);
}

TEST(volume_effects, set_volume_and_volume_slide) {
  struct case_ {
    bytes event;
    std::uint8_t before, after;
  };
  const std::vector<case_> cases = {
      {{0x80, 0x80, 0x0C, 0x00}, 0x80, 0xBF},  // volume 0: attenuation 63
      {{0x80, 0x80, 0x0C, 0x3F}, 0x9F, 0x80},  // volume 63: loudest
      {{0x80, 0x80, 0x0C, 200}, 0x9F, 0x80},   // above 63: loudest
      {{0x80, 0x80, 0x0D, 0x35}, 0x10, 0x0D},  // up 3, the low nibble ignored
      {{0x80, 0x80, 0x0D, 0x05}, 0x10, 0x15},  // down 5
  };
  for (const case_& c : cases) {
    note_rig r;
    // Both effects work from the value in the shadow. Register 0x43 is the carrier level of
    // channel 0: the low six bits are attenuation, so louder is smaller, and the top two bits must
    // survive, as in 0x80 to 0xBF.
    r.music->shadow_left[0x43] = c.before;
    r.play(c.event);
    EXPECT_EQ(r.music->shadow_left[0x43], c.after) << int(c.event[3]);
  }
  note_rig r;
  r.music->shadow_left[0x43] = 0x10;
  r.play({0x80, 0x80, 0x0C, 0x00}, 0, 1);  // set volume: first tick only
  r.play({0x80, 0x80, 0x0D, 0x05}, 0, 1);  // volume slide: every tick
  // Had the set volume acted, the attenuation would have started from 63 instead of 0x10.
  EXPECT_EQ(r.music->shadow_left[0x43], 0x15);
}

TEST(effects, numbers_without_an_action_do_nothing) {
  note_rig r;
  r.play({0x31});
  r.take_writes();
  // Of the numbers up to 16, those left out are the ones with an action: 1 to 4, 9, 11 to 13 and
  // 15.
  for (int effect : {0, 5, 6, 7, 8, 10, 14, 16, 64, 127}) {
    for (std::uint16_t tick : std::initializer_list<std::uint16_t>{0, 1})
      r.play({0x80, 0x80, static_cast<std::uint8_t>(effect), 0x55}, 0, tick);
  }
  EXPECT_TRUE(r.ports.operations().empty());
  EXPECT_EQ(r.tune->speed, 6);
  EXPECT_EQ(r.music->jump_position, 0xFFFF);
}

// The second argument counts pairs, not bytes. In the first case effect 1 has bit 7 clear, so the
// 3 behind it belongs to the next event. Bit 7 must be masked off before comparing, or 0x83 would
// not match 3.
TEST(check_for_portamento, looks_at_the_pairs_of_this_event_only) {
  const bytes ends_first = {0x01, 0x00, 0x03, 0x10};
  EXPECT_EQ(music_driver::check_for_portamento(ends_first.data(), 2), 0);
  const bytes second = {0x81, 0x00, 0x03, 0x10};
  EXPECT_EQ(music_driver::check_for_portamento(second.data(), 2), 1);
  const bytes with_more_flag = {0x83, 0x00};
  EXPECT_EQ(music_driver::check_for_portamento(with_more_flag.data(), 1), 1);
}

TEST(play_one_note, an_event_cut_by_the_end_of_its_data_is_read_no_further) {
  note_rig r;
  r.play({0x81});  // the instrument byte is missing: just the note
  EXPECT_EQ(r.take_writes(),
            (std::vector<register_write>{{0x388, 0xA0, 0x57}, {0x388, 0xB0, 0x21}}));
  // The effect number 0x01 has no parameter byte left, so the pair is dropped whole and the slide
  // offset stays 0.
  r.play({0x85, 0x81, 0x01});  // the effect pair is cut: note and instrument only
  // Note 5 keyed off for the instrument change, then keyed on.
  std::vector<register_write> expected = {{0x388, 0xA0, 0xB0}, {0x388, 0xB0, 0x01}};
  expected.insert(expected.end(), k_instrument_1_on_channel_0.begin(),
                  k_instrument_1_on_channel_0.end());
  expected.push_back({0x388, 0xB0, 0x21});
  EXPECT_EQ(r.take_writes(), expected);
  EXPECT_EQ(r.music->slide_offset[0], 0);
}
}  // namespace

}  // namespace nuv
