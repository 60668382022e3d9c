// A note played with an instrument on a channel that is still sounding: the
// driver keys the channel off, loads the instrument and keys it on again
// within one tick. Spread out by the bus time of its port operations, the
// key-off reaches the chip samples before the key-on, and the note is
// attacked again: its level, fallen away since the first note, rises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "driver/music_driver.h"
#include "hw/machine_clock.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"

namespace nuv {

namespace {

// Percussive voices (no sustain bit in the carrier's 20): a sine carrier
// that decays at rate 6 to the sustain level, then releases at rate 6. The
// second differs from the first in seven registers.
const std::vector<std::uint8_t> k_voice_a = {0x01, 0x3F, 0xF6, 0x66, 0x00, 0x01,
                                             0x00, 0xF6, 0x66, 0x00, 0x00};
const std::vector<std::uint8_t> k_voice_b = {0x02, 0x3E, 0xF5, 0x65, 0x01, 0x01,
                                             0x01, 0xF6, 0x66, 0x01, 0x00};

constexpr std::uint8_t k_note = 49;  // C in octave 4
constexpr std::uint8_t k_with_instrument = 0x80;
constexpr int k_second_line = 8;  // the note comes again on this line
constexpr std::uint64_t k_ticks_per_line = 6;
constexpr std::uint64_t k_divisor = 17045;  // tempo 130

std::vector<std::uint8_t> two_notes(std::uint8_t card_type, std::uint8_t second_instrument) {
  module_layout layout;
  layout.name = "again";
  layout.card_type = card_type;
  layout.instruments = {{"a", k_voice_a}, {"b", k_voice_b}};
  std::vector<std::uint8_t> chunk = {static_cast<std::uint8_t>(k_note | k_with_instrument), 1};
  for (int line = 1; line < 16; ++line) {
    if (line == k_second_line) {
      chunk.insert(chunk.end(),
                   {static_cast<std::uint8_t>(k_note | k_with_instrument), second_instrument});
    } else {
      chunk.push_back(0);
    }
  }
  layout.blocks = {{15, {1}}};
  layout.chunks = {chunk};
  return build_module(layout);
}

std::vector<std::int16_t> render_native(const std::vector<std::uint8_t>& module,
                                        std::uint64_t frames) {
  auto machine = std::make_unique<machine_clock>();
  auto music = std::make_unique<music_driver>();
  auto tune = std::make_unique<song>(*music);
  music->attach_song(*tune);
  music->connect(*machine, *machine);
  music->wedge_player();
  music->reset_card();
  memory_file file(module);
  EXPECT_EQ(tune->load_nuv(file), 1);
  machine->select_card_type(tune->card_type);
  music->set_up_card();
  music->start_playing();
  machine->start_ticks();
  std::vector<std::int16_t> out(frames * 2);
  machine->read_frames(out.data(), frames);
  return out;
}

// The loudest left sample in frames [from, to).
int peak(const std::vector<std::int16_t>& frames, std::uint64_t from, std::uint64_t to) {
  int most = 0;
  for (std::uint64_t f = from; f < to && 2 * f < frames.size(); ++f)
    most = std::max(most, std::abs(frames[2 * f]));
  return most;
}

struct retrigger_case {
  std::uint8_t card_type;
  // The OPL2 cards' 41 status reads per write keep even a bare key-off and
  // key-on two chip samples apart; the OPL3's single read does not, so there
  // the instrument's own writes must lie between them.
  std::uint8_t second_instrument;
};

class retrigger : public ::testing::TestWithParam<retrigger_case> {};

}  // namespace

TEST_P(retrigger, a_note_played_again_on_a_sounding_channel_is_attacked_again) {
  const retrigger_case c = GetParam();
  // Tick 1 at one divisor; the second note's line begins on tick 49.
  const std::uint64_t again = frame_of_clock((k_second_line * k_ticks_per_line + 1) * k_divisor);
  const std::uint64_t window = 240;  // about 5 ms
  const auto frames =
      render_native(two_notes(c.card_type, c.second_instrument), again + 4 * window);

  const int first_attack = peak(frames, 0, again / 4);
  const int before = peak(frames, again - window, again);
  const int after = peak(frames, again, again + 2 * window);
  ASSERT_GT(first_attack, 1000) << "the first note sounds";
  EXPECT_LT(before * 8, first_attack) << "the first note has died away";
  EXPECT_GT(after, 4 * before) << "the second note starts from the attack";
  EXPECT_GT(after * 2, first_attack) << "the second note is as loud as the first";
}

INSTANTIATE_TEST_SUITE_P(card_types, retrigger,
                         ::testing::Values(retrigger_case{0, 1}, retrigger_case{2, 1},
                                           retrigger_case{3, 2}),
                         [](const ::testing::TestParamInfo<retrigger_case>& param_info) {
                           return "card_type_" + std::to_string(param_info.param.card_type);
                         });

}  // namespace nuv
