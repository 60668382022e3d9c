// The screen of nuvtool play, laid out as a grid of cells for any terminal
// size: the file and the song's name, time with a progress bar that marks
// the loop, the order position, the song's card and comment, the pattern
// view, a level meter per FM channel and a line of key help. What does not
// fit goes, least needed first (comment, meters' height, pattern lines),
// so a small terminal shows less but never a broken screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/text_screen.h"
#include "tool/play/pattern_view.h"
#include "tool/play/play_session.h"

namespace nuv {

// Everything the screen shows at one moment.
struct play_view {
  const play_song* song = nullptr;  // null while the first file loads
  std::string loading;              // a file being loaded, shown meanwhile
  std::size_t file_number = 0;      // from 1
  std::size_t file_count = 0;
  play_live live;
  bool paused = false;
  bool forever = false;
  unsigned loop_count = 2;
  double volume_db = 0;
  bool high_bank = false;     // the digits mean channels 11-18
  bool solo_pending = false;  // s pressed, a channel key to follow
  bool help = false;          // the page of keys instead of the pattern
  std::string message;        // one line of news (no sound, a file skipped)
};

// The view of the session and the keys now (the live figures taken under
// the device's lock); loading, help and message are left to the caller.
play_view view_of(const play_session& session, const play_keys& keys);

// Characters for a terminal that shows Unicode, and plain ASCII ones.
struct play_glyphs {
  std::string blank;  // an empty piece of an event
  char32_t bar_done, bar_todo, bar_mark, bar_fade;
  char32_t rule;         // between the parts of the screen
  char32_t column_rule;  // between the pattern's columns
  std::u32string meter;  // 9 steps, from empty to a full cell
  std::string playing, paused;
  std::string infinity;
  std::string left_right, up_down;  // the arrow keys
  std::string dot;                  // between items of a line
  static play_glyphs unicode();
  static play_glyphs ascii();
};

class play_screen {
 public:
  // The meters fall from a peak at this many full scales per second.
  static constexpr double k_meter_fall_per_second = 2.5;

  explicit play_screen(bool unicode);

  // The whole screen. `now_seconds` (any steady clock) paces the meters.
  text_grid draw(const play_view& view, int width, int height, double now_seconds);

  // The --no-ui status line: file, name, time, position and loop, plain.
  static std::string status_line(const play_view& view);

 private:
  struct rows;  // how the height is shared out
  void draw_title(text_grid& g, int row, const play_view& v) const;
  void draw_time(text_grid& g, int row, const play_view& v) const;
  void draw_position(text_grid& g, int row, const play_view& v) const;
  void draw_info(text_grid& g, int row, const play_view& v) const;
  void draw_rule(text_grid& g, int row) const;
  void draw_pattern(text_grid& g, int top, int count, const play_view& v);
  void draw_meters(text_grid& g, int top, int count, const play_view& v, double now);
  void draw_help_line(text_grid& g, int row, const play_view& v) const;
  void draw_help_page(text_grid& g, int top, int count) const;

  play_glyphs glyphs_;
  bool unicode_;
  // The block whose lines the pattern view shows, kept while it plays.
  const play_song* lines_song_ = nullptr;
  block_lines lines_;
  // The meters as drawn: each falls from its last peak.
  std::array<float, k_play_channels> shown_{};
  const play_song* meters_song_ = nullptr;
  double meters_time_ = 0;
};

// The loop's pass that plays at native frame `frame` (from 1), and whether
// the song is past its last pass (in the fade after it).
struct loop_pass {
  std::uint64_t pass = 0;  // 0: the song does not loop
  bool fading = false;
};
loop_pass loop_pass_at(const play_view& view, std::uint64_t frame);

}  // namespace nuv
