// The pattern view: how many tracks and how much of each event fit a width,
// the texts of notes, instruments and effects, and the lines of a block as
// playback reads them.
#include "tool/play/pattern_view.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "module_builder.h"

namespace nuv {

TEST(pattern_layout, every_track_first_then_as_much_detail_as_fits) {
  // 15 tracks in 80 columns: notes only (15 x 4 + 4 = 64; with the
  // instrument 15 x 7 + 4 = 109 would not fit).
  pattern_layout l = lay_out_pattern(80, 15, 1);
  EXPECT_EQ(l.tracks_shown, 15);
  EXPECT_EQ(l.detail, pattern_detail::note);
  EXPECT_TRUE(l.all_tracks);
  EXPECT_EQ(l.columns, 64);
  // 200 columns: note, instrument and the one effect the song's lines hold.
  l = lay_out_pattern(200, 15, 1);
  EXPECT_EQ(l.detail, pattern_detail::one_effect);
  EXPECT_EQ(l.track_columns, 11);
  EXPECT_LE(l.columns, 200);
  // More effect columns than the song needs are never shown.
  EXPECT_EQ(lay_out_pattern(400, 4, 1).detail, pattern_detail::one_effect);
  EXPECT_EQ(lay_out_pattern(400, 4, 0).detail, pattern_detail::instrument);
  EXPECT_EQ(lay_out_pattern(400, 4, 3).detail, pattern_detail::three_effects);
  EXPECT_EQ(lay_out_pattern(400, 4, 9).detail, pattern_detail::three_effects);
}

TEST(pattern_layout, a_narrow_terminal_shows_fewer_tracks) {
  // Room is kept for the count of the tracks left out ("+10").
  const pattern_layout l = lay_out_pattern(40, 18, 2);
  EXPECT_EQ(l.tracks_shown, 8);
  EXPECT_EQ(l.detail, pattern_detail::note);
  EXPECT_FALSE(l.all_tracks);
  EXPECT_EQ(lay_out_pattern(8, 4, 0).tracks_shown, 1);
  EXPECT_EQ(lay_out_pattern(7, 4, 0).tracks_shown, 0);
  EXPECT_EQ(lay_out_pattern(0, 4, 0).tracks_shown, 0);
  EXPECT_EQ(lay_out_pattern(-5, 4, 0).tracks_shown, 0);
  for (int width = 0; width < 300; ++width) {
    const pattern_layout w = lay_out_pattern(width, 18, 3);
    EXPECT_LE(w.columns, width) << width;
  }
}

TEST(pattern_text, notes_as_a_tracker_writes_them) {
  EXPECT_EQ(pattern_note_text(0, "."), "...");
  EXPECT_EQ(pattern_note_text(1, "."), "C-0");
  EXPECT_EQ(pattern_note_text(49, "."), "C-4");
  EXPECT_EQ(pattern_note_text(54, "."), "F-4");
  EXPECT_EQ(pattern_note_text(55, "."), "F#4");
  EXPECT_EQ(pattern_note_text(96, "."), "B-7");
  EXPECT_EQ(pattern_note_text(97, "."), "097") << "above the note table: its number";
  EXPECT_EQ(pattern_note_text(126, "."), "126");
  EXPECT_EQ(pattern_note_text(127, "."), "===");
}

TEST(pattern_text, instrument_and_effects) {
  const unsigned char event[] = {0x80 | 49, 0x80 | 6, 0x80 | 12, 0x3F, 10, 0x05};
  const track_event e = decode_event(event, event + sizeof event);
  EXPECT_EQ(pattern_cell_text(e, pattern_detail::note, "."), "C-4");
  EXPECT_EQ(pattern_cell_text(e, pattern_detail::instrument, "."), "C-4 06");
  EXPECT_EQ(pattern_cell_text(e, pattern_detail::one_effect, "."), "C-4 06 C3F");
  EXPECT_EQ(pattern_cell_text(e, pattern_detail::two_effects, "."), "C-4 06 C3F A05");
  EXPECT_EQ(pattern_cell_text(e, pattern_detail::three_effects, "."), "C-4 06 C3F A05 ...");
  // The blank filler, and effects past F.
  const unsigned char blank[] = {0x80, 0x80, 0, 0};
  EXPECT_EQ(pattern_cell_text(decode_event(blank, blank + 4), pattern_detail::one_effect, "."),
            "... .. ...");
  const unsigned char high[] = {127, 0};
  EXPECT_EQ(pattern_cell_text(decode_event(high, high + 1), pattern_detail::instrument, "."),
            "=== ..");
  const unsigned char odd[] = {0x80, 0x80, 0x80 | 16, 0x01, 35, 0xFF};
  EXPECT_EQ(pattern_cell_text(decode_event(odd, odd + 6), pattern_detail::two_effects, "."),
            "... .. G01 ZFF");
  EXPECT_EQ(pattern_cell_text({}, pattern_detail::one_effect, "\u00B7"),
            "\u00B7\u00B7\u00B7 \u00B7\u00B7 \u00B7\u00B7\u00B7");
}

TEST(block_lines, reads_each_line_as_playback_does) {
  using namespace test_support;
  module_recipe recipe;
  recipe.tracks = 2;
  recipe.blocks = {blank_block(2, 4)};
  recipe.blocks[0].tracks[0][1] = ev(49, 2, {{12, 0x30}});
  // Events of every length, one after the other.
  recipe.blocks[0].tracks[1] = {ev(50, 3, {{1, 2}, {3, 4}}), ev(51), ev(0), ev(52, 1)};
  const auto bytes = build_module(recipe);
  engine e;
  ASSERT_TRUE(e.open(bytes));
  const block_lines lines(e.loaded_song(), 0);
  ASSERT_TRUE(lines.valid());
  EXPECT_EQ(lines.line_count(), 4);
  EXPECT_EQ(lines.event(0, 1).note, 49);
  EXPECT_EQ(lines.event(0, 1).instrument, 2);
  EXPECT_EQ(lines.event(0, 2).note, 0);
  EXPECT_EQ(lines.event(1, 0).note, 50);
  EXPECT_EQ(lines.event(1, 0).effect_pairs, 2u);
  EXPECT_EQ(lines.event(1, 1).note, 51);
  EXPECT_FALSE(lines.event(1, 1).has_instrument);
  EXPECT_EQ(lines.event(1, 2).note, 0);
  EXPECT_EQ(lines.event(1, 3).note, 52);
  EXPECT_EQ(lines.event(1, 3).instrument, 1);
  EXPECT_EQ(lines.event(5, 0).note, 0) << "a track the song has not";
  EXPECT_EQ(lines.event(0, 9).note, 0) << "a line past the block's end";
  EXPECT_FALSE(block_lines(e.loaded_song(), 7).valid());
  EXPECT_EQ(most_effect_pairs(e.loaded_song()), 2);
}

}  // namespace nuv
