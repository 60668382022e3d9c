// The screen's layout as data: every size from none to huge draws without
// a cell out of place, what matters most stays longest on a small
// terminal, ASCII terminals get ASCII, and the parts show what they should.
#include "tool/play/play_screen.h"

#include <gtest/gtest.h>

#include "play_test_support.h"

namespace nuv {

using namespace play_test;

namespace {

// A started session with its source, lock and keys. The session is given the source and the lock,
// so they are declared before it: members are built in this order and destroyed in reverse, and
// the session goes before what it uses.
struct screen_under_test {
  play_source source;
  no_tick_lock lock;
  play_session session;
  play_keys keys;
  explicit screen_under_test(std::vector<std::string> files = {k_demo})
      : session(std::move(files), play_settings{}, source, lock) {
    // A constructor cannot use ASSERT, which returns from the function, so a failed start is
    // recorded and the test goes on.
    EXPECT_TRUE(session.start());
  }
  // Builds a new view on each call. A view taken before a command or a key press does not show its
  // effect, so the tests ask again after each change.
  play_view view() const { return view_of(session, keys); }
};

std::vector<std::string> rows_of(const text_grid& g) {
  std::vector<std::string> rows;
  for (int r = 0; r < g.height(); ++r) rows.push_back(g.row_text(r));
  return rows;
}

// Looks within single rows; a text broken over two rows is not found.
bool has_row_with(const text_grid& g, const std::string& text) {
  for (const std::string& row : rows_of(g))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// Counts the cells of one row in that style, whatever character they hold.
int count_style(const text_grid& g, int row, text_style style) {
  int n = 0;
  for (int c = 0; c < g.width(); ++c) n += g.at(row, c).style == style;
  return n;
}

}  // namespace

TEST(play_screen, every_size_draws_within_its_cells) {
  screen_under_test t;
  pull(t.source, frames_of(3));
  for (const bool unicode : {true, false}) {
    play_screen screen(unicode);
    // Small sizes are where parts drop out one by one, so each width up to 30 is tried, then each
    // seventh up to 128. Heights go singly up to 12, then by fives up to 47. Size 0 is included
    // and must give an empty grid.
    for (int width = 0; width <= 130; width += (width < 30 ? 1 : 7)) {
      for (int height = 0; height <= 50; height += (height < 12 ? 1 : 5)) {
        const text_grid g = screen.draw(t.view(), width, height, 0);
        ASSERT_EQ(g.width(), width);
        ASSERT_EQ(g.height(), height);
        for (int r = 0; r < height; ++r) {
          ASSERT_LE(text_width(g.row_text(r)), width) << width << "x" << height << " row " << r;
          // The condition on unicode empties this loop for the Unicode screen, where other
          // characters are allowed.
          for (int c = 0; c < width && !unicode; ++c)
            ASSERT_LT(g.at(r, c).ch, 0x80u) << "ASCII only: " << g.row_text(r);
        }
      }
    }
  }
}

TEST(play_screen, a_full_screen_shows_every_part) {
  screen_under_test t;
  pull(t.source, frames_of(3));
  play_screen screen(true);
  const text_grid g = screen.draw(t.view(), 100, 40, 0);
  const auto rows = rows_of(g);
  EXPECT_EQ(rows[0], " 1/1  " + k_demo + "  Four Corners");
  // The 20 is in bytes, not columns: the play sign takes three bytes in UTF-8, the other 17
  // characters one each.
  EXPECT_EQ(rows[1].substr(0, 20), " \u25B6 0:03.0 / 2:16.7");
  EXPECT_NE(rows[1].find("loop 1/2"), std::string::npos);
  EXPECT_EQ(count_style(g, 1, text_style::bar_mark), 2) << "the loop's two passes begin";
  EXPECT_GT(count_style(g, 1, text_style::bar_fade), 0) << "the fade after them";
  // Lines count from 0, so 63 is the last of 64.
  EXPECT_EQ(rows[2].substr(0, 31), " order 0/7  block 0  line 23/63");
  EXPECT_TRUE(has_row_with(g, "Sound Blaster with an OPL3 (stereo) \u00B7 15 tracks"));
  EXPECT_TRUE(has_row_with(g, "rivuvud demo song")) << "the comment";
  // The pattern: a heading with each track's channel, the playing line in
  // the middle, shown as the current line.
  int heading = -1;
  // Searching backwards from position 0 can match only at the row's start, so this is a test for a
  // prefix.
  for (int r = 0; r < g.height(); ++r)
    if (rows[static_cast<std::size_t>(r)].rfind(" ln\u2502", 0) == 0) heading = r;
  ASSERT_GE(heading, 0);
  EXPECT_NE(rows[static_cast<std::size_t>(heading)].find("15"), std::string::npos);
  int current = -1;
  for (int r = 0; r < g.height(); ++r)
    if (g.at(r, 1).style == text_style::current) current = r;
  ASSERT_GE(current, 0);
  EXPECT_EQ(rows[static_cast<std::size_t>(current)].substr(0, 3), " 23");
  // The meters' numbers, and the key help at the bottom.
  EXPECT_TRUE(has_row_with(g, "ch  1   2   3"));
  EXPECT_EQ(rows.back().substr(0, 12), " space pause");
  EXPECT_NE(rows.back().find("q quit"), std::string::npos);
}

TEST(play_screen, a_small_terminal_keeps_what_matters_most) {
  screen_under_test t;
  // Nothing is pulled from the source, so the song stands at 0:00.0 throughout.
  play_screen screen(true);
  // Two rows: the title and the time.
  text_grid g = screen.draw(t.view(), 60, 2, 0);
  EXPECT_NE(g.row_text(0).find("Four Corners"), std::string::npos);
  EXPECT_NE(g.row_text(1).find("0:00.0"), std::string::npos);
  // Three: the key help joins, at the bottom.
  g = screen.draw(t.view(), 60, 3, 0);
  EXPECT_NE(g.row_text(2).find("q quit"), std::string::npos);
  // Narrow: the file's name without its folder, the song's name cut.
  g = screen.draw(t.view(), 24, 10, 0);
  // The 15 characters end with the space after the name, which shows that the folder is gone and
  // the name itself is whole.
  EXPECT_EQ(g.row_text(0).substr(0, 15), " 1/1  demo.nuv ");
  // Fewer tracks, and how many more there are.
  g = screen.draw(t.view(), 40, 24, 0);
  // The demo has 15 tracks; 8 fit in 40 columns, which leaves 7 to count.
  EXPECT_TRUE(has_row_with(g, "+7"));
  // Keys that do not fit give way, but q and ? stay.
  g = screen.draw(t.view(), 20, 24, 0);
  EXPECT_EQ(g.row_text(23), " ? keys  q quit");
}

TEST(play_screen, paused_solo_help_and_news) {
  screen_under_test t;
  play_screen screen(true);
  t.session.apply({play_action::toggle_pause, 0});
  play_view v = t.view();
  text_grid g = screen.draw(v, 80, 24, 0);
  EXPECT_NE(g.row_text(0).find("PAUSED"), std::string::npos);
  EXPECT_EQ(g.row_text(1).substr(0, 4), " \u2016");
  EXPECT_NE(g.row_text(23).find("space resume"), std::string::npos);

  // The key goes to the key map alone, not to the session: the question in the help row comes from
  // the pending s.
  t.keys.press(key_press::of(U's'));
  g = screen.draw(t.view(), 80, 24, 0);
  EXPECT_NE(g.row_text(23).find("solo which channel?"), std::string::npos);

  v = t.view();
  // Help and message are set in the view by hand, as neither the session nor the keys are asked
  // for them here.
  v.help = true;
  v.message = "no sound (test); playing on silently";
  g = screen.draw(v, 80, 24, 0);
  EXPECT_TRUE(has_row_with(g, "Keys"));
  EXPECT_TRUE(has_row_with(g, "solo that channel"));
  // Row 23 is the last and keeps the key help; the message takes the row right above it.
  EXPECT_EQ(g.row_text(22), " no sound (test); playing on silently");
}

TEST(play_screen, the_high_bank_shows_in_the_help_and_the_meters) {
  screen_under_test t;
  play_screen screen(true);
  t.keys.press(key_press::of(U'\t'));
  const text_grid g = screen.draw(t.view(), 100, 30, 0);
  EXPECT_NE(g.row_text(29).find("1-8 mute 11-18"), std::string::npos);
  int labels = -1;
  // The row of channel numbers starts at column 0, so a prefix test finds it.
  for (int r = 0; r < g.height(); ++r)
    if (g.row_text(r).rfind("ch  1", 0) == 0) labels = r;
  ASSERT_GE(labels, 0);
  // Channel 11's number stands out, channel 1's does not.
  EXPECT_EQ(g.at(labels, 4).style, text_style::dim);
  // Each channel takes four columns and the first number is at column 4, so channel 11, index 10,
  // is at 4 + 40 = 44.
  EXPECT_EQ(g.at(labels, 4 + 10 * 4).style, text_style::bold);
}

TEST(play_screen, muted_channels_show_in_the_pattern_and_the_meters) {
  screen_under_test t;
  // Index 1 is channel 2, whose number is at column 4 + 4 = 8 in the meters' row.
  t.session.apply({play_action::toggle_mute, 1});
  play_screen screen(true);
  const text_grid g = screen.draw(t.view(), 100, 30, 0);
  int labels = -1;
  for (int r = 0; r < g.height(); ++r)
    if (g.row_text(r).rfind("ch  1", 0) == 0) labels = r;
  ASSERT_GE(labels, 0);
  EXPECT_EQ(g.at(labels, 8).style, text_style::muted);
}

TEST(play_screen, meters_fall_from_their_peaks) {
  screen_under_test t;
  pull(t.source, frames_of(2));
  play_screen screen(true);
  play_view v = t.view();
  // This draw is made for its effect on the screen object, which remembers the meters' heights
  // from one draw to the next.
  screen.draw(v, 100, 30, 0);
  const auto bars = [&](const text_grid& g) {
    int cells = 0;
    for (int r = 0; r < g.height(); ++r)
      for (int c = 0; c < g.width(); ++c) {
        const text_style s = g.at(r, c).style;
        // A meter's blank cells may carry a meter style too, so just the cells with a visible
        // character count as bar.
        cells += (s == text_style::meter_low || s == text_style::meter_mid ||
                  s == text_style::meter_high) &&
                 g.at(r, c).ch != U' ';
      }
    return cells;
  };
  const int loud = bars(screen.draw(v, 100, 30, 0));
  EXPECT_GT(loud, 0);
  // Silences the copy in v alone. The bars drawn next can come only from what the screen
  // remembers, and the last argument, the time passed, decides how far they have fallen.
  for (auto& level : v.live.levels) level.level = 0;
  EXPECT_EQ(bars(screen.draw(v, 100, 30, 0.01)), loud) << "a moment later: still up";
  EXPECT_EQ(bars(screen.draw(v, 100, 30, 2.0)), 0) << "later: down";
}

TEST(play_screen, the_unattended_status_line) {
  screen_under_test t;
  pull(t.source, frames_of(3));
  EXPECT_EQ(play_screen::status_line(t.view()),
            "[1/1] " + k_demo + ": Four Corners  0:03.0 / 2:16.7  order 0 line 23  loop 1/2");
  // Looping for ever changes both the total time and the loop count to inf. Neither command moves
  // the song, so the time, order and line stay as above.
  t.session.apply({play_action::toggle_loop, 0});
  t.session.apply({play_action::toggle_pause, 0});
  EXPECT_EQ(
      play_screen::status_line(t.view()),
      "[1/1] " + k_demo + ": Four Corners  0:03.0 / inf  order 0 line 23  loop 1/inf  paused");
}

}  // namespace nuv
