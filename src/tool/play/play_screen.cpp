// Laying out the player's screen.
#include "tool/play/play_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hw/machine_clock.h"
#include "song/text_encoding.h"
#include "tool/play/play_time.h"

namespace nuv {

namespace {

// Draws a snapshot of the player as a grid of styled characters. view_of copies session and key
// state into a play_view; draw shares out the height, gives the parts their rows and calls one
// function for each. Song lengths come in timer clocks and the play position in native frames, so
// the two are converted before they are compared. Between draws the screen keeps the line index of
// the playing block and the falling meter heights with the time they were last drawn. status_line
// puts the main facts into one line of text without a grid.
double seconds_of(std::uint64_t frames) {
  return static_cast<double>(frames) / k_native_frame_rate;
}

// Rows kept free for the pattern view before the lesser parts grow.
constexpr int k_pattern_room = 8;
// Comment lines shown at most, when the height allows.
constexpr int k_most_comment_lines = 3;

// The first pass of a song in native frames (to the loop's end, the stop,
// or the length search's bound).
std::uint64_t first_pass_frames(const song_length& length) {
  // end_clock is in timer clocks; the play position it is compared with is in frames.
  return frame_of_clock(length.end_clock);
}

// The sign is printed for gains and cuts alike, "+3 dB" or "-6 dB". A value such as -0.3 would
// come out as "-0 dB", which the rounding test catches as well.
std::string decibels(double db) {
  char text[16];
  std::snprintf(text, sizeof text, "%+.0f dB", db);
  // "+0 dB" reads oddly for no change.
  return std::lround(db) == 0 ? std::string("0 dB") : std::string(text);
}

// Text in at most `limit` columns; cut text ends in an ellipsis.
int put_fitted(text_grid& g, int row, int col, const std::string& text, text_style style, int limit,
               bool unicode) {
  // No room writes nothing and hands back the same column, so calls can be chained.
  if (limit <= 0) return col;
  if (text_width(text) <= limit) return g.put(row, col, text, style, limit);
  // One column is held back for the ellipsis, which goes where the cut text ended. Widths are
  // counted in columns, not bytes.
  const int end = g.put(row, col, text, style, limit - 1);
  return g.put(row, end, unicode ? "\u2026" : "~", text_style::dim, 1);
}

// The last part of a path.
std::string file_name_of(const std::string& path) {
  // A path without a slash, or one that ends in a slash, comes back whole, so the result is empty
  // only for an empty path.
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// Empty without a song. A looping song shows its pass, as in "loop 2/3", until the fade starts;
// from then on the fade text replaces it.
std::string loop_text(const play_view& v, const play_glyphs& glyphs) {
  if (v.song == nullptr) return "";
  const song_length& length = v.song->length();
  switch (length.ending) {
    case song_ending::stops:
      return "no loop";
    case song_ending::unbounded:
      return "no repeat";
    case song_ending::loops:
      break;
  }
  const loop_pass pass = loop_pass_at(v, v.live.frames_done);
  if (pass.fading) return "fade out";
  return "loop " + std::to_string(pass.pass) + "/" +
         (v.forever ? glyphs.infinity : std::to_string(v.loop_count));
}

}  // namespace

// The two results are independent: fading follows from the plan alone, even for a song without a
// loop, while the pass is worked out only for a loop with a length and otherwise keeps its
// default.
loop_pass loop_pass_at(const play_view& view, std::uint64_t frame) {
  loop_pass result;
  if (view.song == nullptr) return result;
  const playback_plan& plan = view.live.plan;
  // The fade is the tail of the plan: with 1000 frames and a fade of 200 it starts at frame 800.
  // The subtraction needs a fade no longer than the plan.
  result.fading = !plan.endless && plan.fade_frames > 0 && frame >= plan.frames - plan.fade_frames;
  const song_length& length = view.song->length();
  // A loop of no length would divide by zero below.
  if (length.ending != song_ending::loops || length.loop_clocks() == 0) return result;
  // Song lengths are in clocks, so the frame is converted first. With a loop from clock 100 that
  // lasts 50, clocks up to 149 are pass 1, the lead-in included, and clock 150 is 1 + 50 / 50 = 2.
  const std::uint64_t clock = frame * k_timer_clocks_per_frame;
  result.pass =
      clock < length.loop_clock ? 1 : 1 + (clock - length.loop_clock) / length.loop_clocks();
  return result;
}

play_glyphs play_glyphs::unicode() {
  play_glyphs g;
  g.blank = "\u00B7";
  g.bar_done = U'\u2501';
  g.bar_todo = U'\u2500';
  g.bar_mark = U'\u2503';
  g.bar_fade = U'\u254C';
  g.rule = U'\u2500';
  g.column_rule = U'\u2502';
  // Nine characters, from empty to full: draw_meters picks one by the number of eighths, 0 to 8,
  // so both glyph sets need nine.
  g.meter = U" \u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588";
  g.playing = "\u25B6";
  g.paused = "\u2016";
  g.infinity = "\u221E";
  g.left_right = "\u2190\u2192";
  g.up_down = "\u2191\u2193";
  g.dot = " \u00B7 ";
  return g;
}

// The same roles in plain characters. The blank has to be a character that no note, instrument or
// effect uses, since draw_pattern tells blank pieces by comparing with it.
play_glyphs play_glyphs::ascii() {
  play_glyphs g;
  g.blank = ".";
  g.bar_done = U'=';
  g.bar_todo = U'-';
  g.bar_mark = U'|';
  g.bar_fade = U'.';
  g.rule = U'-';
  g.column_rule = U'|';
  g.meter = U" .:-=+*#@";
  g.playing = ">";
  g.paused = "=";
  g.infinity = "inf";
  g.left_right = "Left/Right";
  g.up_down = "Up/Down";
  g.dot = " - ";
  return g;
}

// The live state is read once, so the parts of one draw work from the same reading. The message,
// the help flag and the name of a file being loaded are not set here; they are left to the caller.
play_view view_of(const play_session& session, const play_keys& keys) {
  play_view v;
  v.song = session.current();
  // The index counts from 0, the number on screen from 1.
  v.file_number = session.file_index() + 1;
  v.file_count = session.file_count();
  v.live = session.read_live();
  v.paused = session.paused();
  v.forever = session.forever();
  v.loop_count = session.loop_count();
  v.volume_db = session.volume_db();
  v.high_bank = keys.high_bank();
  v.solo_pending = keys.solo_pending();
  return v;
}

// The glyphs are chosen once for the life of the screen; unicode_ is kept as well because
// put_fitted picks its ellipsis by it.
play_screen::play_screen(bool unicode)
    : glyphs_(unicode ? play_glyphs::unicode() : play_glyphs::ascii()), unicode_(unicode) {}

// Where each part goes in the grid. A row of -1 or a count of 0 means that the part got no space
// and is not drawn.
struct play_screen::rows {
  int title = -1, time = -1, position = -1, info = -1;
  int comment_top = -1, comment_count = 0;
  int rule = -1;
  int pattern_top = -1, pattern_count = 0;
  int meters_top = -1, meters_count = 0;
  int message = -1, help = -1;
};

// Works in two passes, because the order in which parts claim height is not their order on screen:
// the help line claims third but is drawn at the bottom.
text_grid play_screen::draw(const play_view& v, int width, int height, double now_seconds) {
  text_grid g(width, height);
  if (width <= 0 || height <= 0) return g;

  // Share out the height: the lines that matter most first.
  int left = height;
  // Gives all `n` rows or none, so a part that gets in has at least its smallest useful size.
  const auto take = [&left](int n) {
    if (left < n) return false;
    left -= n;
    return true;
  };
  // With 24 rows, no message and three comment lines: the four single lines leave 20, meters 18,
  // pattern 14, info 13, comment 10, rule 9. That is too few for taller meters, so the pattern
  // gets 4 + 9 = 13.
  const bool title = take(1);
  const bool time = take(1);
  const bool help = take(1);
  const bool position = take(1);
  // The text is tested first, so an empty message claims no row.
  const bool message = !v.message.empty() && take(1);
  // The least is one row of bars and the row of channel numbers.
  int meters = take(2) ? 2 : 0;
  // A heading and three lines, so that the playing line has a neighbour on both sides.
  int pattern = take(4) ? 4 : 0;
  const bool info = take(1);
  int comment = 0;
  if (v.song != nullptr) {
    // Comment lines are given up until the pattern's room is left over: with 10 rows left, three
    // lines would leave 7, so two are shown.
    comment = std::min<int>(k_most_comment_lines, static_cast<int>(v.song->comment().size()));
    while (comment > 0 && left - comment < k_pattern_room) --comment;
    left -= comment;
  }
  const bool rule = pattern > 0 && take(1);
  // A second row of bars needs 12 spare rows, and the third one below needs 30 still spare after
  // that.
  if (meters > 0 && left >= 4 + k_pattern_room) {
    meters += 1;
    left -= 1;
  }
  if (meters > 0 && left >= 30) {
    meters += 1;
    left -= 1;
  }
  // What is left goes to the pattern, which therefore has to come after the other claims.
  if (pattern > 0) {
    pattern += left;
    left = 0;
  }

  // From here on the rows are handed out from top to bottom, in screen order.
  rows r;
  int at = 0;
  if (title) r.title = at++;
  if (time) r.time = at++;
  if (position) r.position = at++;
  if (info) r.info = at++;
  if (comment > 0) {
    r.comment_top = at;
    r.comment_count = comment;
    at += comment;
  }
  if (rule) r.rule = at++;
  if (pattern > 0) {
    r.pattern_top = at;
    r.pattern_count = pattern;
    at += pattern;
  }
  if (meters > 0) {
    r.meters_top = at;
    r.meters_count = meters;
    at += meters;
  }
  if (message) r.message = at++;
  if (help) r.help = at;

  if (r.title >= 0) draw_title(g, r.title, v);
  if (r.time >= 0) draw_time(g, r.time, v);
  if (r.position >= 0) draw_position(g, r.position, v);
  if (r.info >= 0) draw_info(g, r.info, v);
  // The count is above 0 only when there is a song, so v.song is not null inside this loop.
  for (int i = 0; i < r.comment_count; ++i)
    put_fitted(g, r.comment_top + i, 1, v.song->comment()[static_cast<std::size_t>(i)],
               text_style::dim, width - 1, unicode_);
  if (r.rule >= 0) draw_rule(g, r.rule);
  if (v.help) {
    // The page of keys takes the pattern's and the meters' rows.
    const int top = r.pattern_top >= 0 ? r.pattern_top : r.meters_top;
    if (top >= 0) draw_help_page(g, top, r.pattern_count + r.meters_count);
  } else {
    // While the page of keys is open the meters are not drawn and their clock stands still; the
    // first draw afterwards lets them fall for the whole time in between.
    if (r.pattern_count > 0) draw_pattern(g, r.pattern_top, r.pattern_count, v);
    if (r.meters_count > 0) draw_meters(g, r.meters_top, r.meters_count, v, now_seconds);
  }
  if (r.message >= 0)
    put_fitted(g, r.message, 1, v.message, text_style::warning, width - 1, unicode_);
  if (r.help >= 0) draw_help_line(g, r.help, v);
  return g;
}

void play_screen::draw_title(text_grid& g, int row, const play_view& v) const {
  const int width = g.width();
  // While a file loads there is no song to read from. Control characters in its name are escaped
  // before they reach the grid.
  if (v.song == nullptr) {
    put_fitted(g, row, 1, "loading " + escape_control_characters(v.loading) + " ...",
               text_style::dim, width - 1, unicode_);
    return;
  }
  const std::string count = std::to_string(v.file_number) + "/" + std::to_string(v.file_count);
  const std::string& name = v.song->name();
  // A name of spaces alone counts as none, like an empty one.
  const bool named = name.find_first_not_of(' ') != std::string::npos;
  const std::string shown_name = named ? name : std::string("(no name)");
  const std::string paused = " PAUSED ";
  // The badge has 8 characters and a free column before it, 9 in all; below 24 columns it is
  // dropped in favour of the names.
  const int right = v.paused && width >= 24 ? static_cast<int>(paused.size()) + 1 : 0;
  // The path as given, or only the file's name when that does not fit;
  // then the file and the song's name share what room there is.
  std::string file = escape_control_characters(v.song->path());
  const int name_columns = text_width(shown_name);
  // Taken off are the margin, the count with two spaces after it, and the two spaces between file
  // and name. Width 80 with "1/3" leaves 80 - 6 - 2 = 72.
  const int room = width - right - (1 + text_width(count) + 2) - 2;
  if (text_width(file) + name_columns > room)
    file = escape_control_characters(file_name_of(v.song->path()));
  // The file gets what the name leaves, but at least half. Of 72 columns, a name of 20 leaves it
  // 52; a name of 50 leaves it 36, and the name is cut to the rest.
  const int file_room = std::max(room / 2, room - name_columns);
  int col = g.put(row, 1, count, text_style::bold);
  col = g.put(row, col, "  ", text_style::normal);
  col = put_fitted(g, row, col, file, text_style::dim, std::max(1, file_room), unicode_);
  col = g.put(row, col, "  ", text_style::normal);
  col = put_fitted(g, row, col, shown_name, named ? text_style::bold : text_style::dim,
                   width - right - col, unicode_);
  if (v.paused && width >= 24) g.put(row, width - right + 1, paused, text_style::paused);
}

// The times stand on the left and the loop text on the right; the bar takes what lies between, so
// both are measured before it.
void play_screen::draw_time(text_grid& g, int row, const play_view& v) const {
  const int width = g.width();
  if (v.song == nullptr) return;
  const playback_plan& plan = v.live.plan;
  const std::string elapsed = format_play_time(seconds_of(v.live.frames_done));
  const std::string total =
      plan.endless ? glyphs_.infinity : format_play_time(seconds_of(plan.frames));
  int col = g.put(row, 1, v.paused ? glyphs_.paused : glyphs_.playing,
                  v.paused ? text_style::paused : text_style::bold);
  col = g.put(row, col, " ", text_style::normal);
  col = g.put(row, col, elapsed, text_style::bold);
  col = g.put(row, col, " / " + total, text_style::normal);
  const std::string loop = loop_text(v, glyphs_);
  const int loop_columns = text_width(loop);
  // Two free columns after the times, one before the loop text.
  const int bar_first = col + 2;
  const int bar_last = width - loop_columns - 3;  // inclusive
  const int bar = bar_last - bar_first + 1;
  // With fewer than 6 cells there is no bar, only the texts.
  if (bar >= 6) {
    const song_length& length = v.song->length();
    const bool loops = length.ending == song_ending::loops && length.loop_clocks() > 0;
    // Over the whole play; a song played for ever shows where it is in its
    // first pass.
    std::uint64_t span = plan.endless ? first_pass_frames(length) : plan.frames;
    // The span is a divisor below.
    if (span == 0) span = 1;
    std::uint64_t here = v.live.frames_done;
    // Past the first pass the position is folded back into the loop. With a loop from clock 100
    // that lasts 200 and ends at 300, clock 350 becomes 100 + 250 % 200 = 150, so the bar jumps
    // back to the loop's mark.
    if (plan.endless && loops) {
      const std::uint64_t clock = here * k_timer_clocks_per_frame;
      if (clock >= length.end_clock) {
        const std::uint64_t into = (clock - length.loop_clock) % length.loop_clocks();
        here = frame_of_clock(length.loop_clock + into);
      }
    }
    // The position may lie beyond the span, and the filled part must not run past the bar.
    here = std::min(here, span);
    // Rounds down to the cell that holds the frame, while `done` below rounds to the nearest count
    // of filled cells. For the span itself this gives `bar`, one past the last cell.
    const auto cell_of = [&](std::uint64_t frame) {
      return static_cast<int>(static_cast<double>(frame) / static_cast<double>(span) * bar);
    };
    const int done =
        static_cast<int>(std::lround(static_cast<double>(here) / static_cast<double>(span) * bar));
    // Without a fade this is one past the last cell, so no cell counts as fading.
    const int fade_from =
        plan.endless || plan.fade_frames == 0 ? bar : cell_of(plan.frames - plan.fade_frames);
    // Played cells are tested first, so the fade's part fills up like the rest of the bar.
    for (int i = 0; i < bar; ++i) {
      if (i < done) {
        g.set(row, bar_first + i, glyphs_.bar_done, text_style::bar_done);
      } else if (i >= fade_from) {
        g.set(row, bar_first + i, glyphs_.bar_fade, text_style::bar_fade);
      } else {
        g.set(row, bar_first + i, glyphs_.bar_todo, text_style::bar_todo);
      }
    }
    // The loop: where each pass begins.
    if (loops) {
      // An endless plan spans a single pass, so it has one mark; otherwise there is one for each
      // counted pass, as far as the span reaches.
      const std::uint64_t passes = plan.endless ? 1 : v.forever ? 1 : v.loop_count;
      for (std::uint64_t k = 0; k < passes; ++k) {
        const std::uint64_t frame = frame_of_clock(length.loop_clock + k * length.loop_clocks());
        if (frame >= span) break;
        // Marks are set after the cells and replace them. The limit keeps rounding from placing
        // one past the bar.
        g.set(row, bar_first + std::min(cell_of(frame), bar - 1), glyphs_.bar_mark,
              text_style::bar_mark);
      }
    }
  }
  // On a narrow screen the loop text is left out rather than written over the times.
  if (loop_columns > 0 && width - loop_columns - 1 > col)
    g.put(row, width - loop_columns - 1, loop, text_style::normal);
}

void play_screen::draw_position(text_grid& g, int row, const play_view& v) const {
  if (v.song == nullptr) return;
  const engine_position& p = v.live.position;
  const song& m = v.song->module();
  // The number is checked against the table before it is used, and the entry itself may be null.
  // In both cases the last line shows as "-".
  const block* b = p.block < song::k_max_blocks ? m.blocks[p.block] : nullptr;
  const int width = g.width();
  int col = 1;
  // The spacing goes before an item, and column 1 marks the first one, which gets none.
  const auto item = [&](const std::string& label, const std::string& value) {
    if (col > 1) col = g.put(row, col, "  ", text_style::normal);
    col = g.put(row, col, label + " ", text_style::dim);
    col = g.put(row, col, value, text_style::bold);
  };
  item("order", std::to_string(p.order_position) + "/" + std::to_string(m.last_position));
  item("block", std::to_string(p.block));
  item("line", std::to_string(p.line) + "/" + (b != nullptr ? std::to_string(b->last_line) : "-"));
  // The rest only while it fits whole.
  bool room = true;
  // Once an item does not fit, `room` stays false and those after it are dropped too, even shorter
  // ones, so what is shown is a run from the start. The sum is two spaces, label, space and value.
  const auto item_if_room = [&](const std::string& label, const std::string& value) {
    room = room && col + 2 + text_width(label) + 1 + text_width(value) <= width;
    if (room) item(label, value);
  };
  item_if_room("tempo", std::to_string(v.live.tempo));
  item_if_room("speed", std::to_string(v.live.speed));
  item_if_room("volume", decibels(v.volume_db));
}

void play_screen::draw_info(text_grid& g, int row, const play_view& v) const {
  if (v.song == nullptr) return;
  const int tracks = v.song->track_count();
  put_fitted(
      g, row, 1,
      v.song->card() + glyphs_.dot + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks"),
      text_style::dim, g.width() - 1, unicode_);
}

void play_screen::draw_rule(text_grid& g, int row) const {
  g.fill(row, 0, g.width(), glyphs_.rule, text_style::dim);
}

void play_screen::draw_pattern(text_grid& g, int top, int count, const play_view& v) {
  // Needs a heading and at least one line.
  if (v.song == nullptr || count < 2) return;
  const play_song& s = *v.song;
  // Worked out afresh at each draw, so a changed width takes effect at once.
  const pattern_layout layout = lay_out_pattern(g.width(), s.track_count(), s.most_effects());
  if (layout.tracks_shown == 0) return;
  const engine_position& p = v.live.position;
  // Building the index walks all tracks of the block, so it is kept until the song or the block
  // changes.
  if (lines_song_ != &s || !lines_.valid() || lines_.block_number() != p.block) {
    lines_ = block_lines(s.module(), p.block);
    lines_song_ = &s;
  }
  const int cell = pattern_cell_columns(layout.detail);
  const int gutter = pattern_layout::k_line_number_columns;
  // A track without a channel looks muted. That test comes first because a negative channel cannot
  // be used as a shift.
  const auto track_style = [&](int t) {
    const int channel = s.routes()[static_cast<std::size_t>(t)].channel;
    if (channel < 0 || (v.live.muted >> channel & 1u) != 0) return text_style::muted;
    return text_style::normal;
  };

  // The heading: each track's FM channel (and side, where there is room).
  g.put(top, 0, " ln", text_style::dim, gutter - 1);
  g.set(top, gutter - 1, glyphs_.column_rule, text_style::dim);
  for (int t = 0; t < layout.tracks_shown; ++t) {
    const int col = gutter + t * layout.track_columns;
    const track_route route = s.routes()[static_cast<std::size_t>(t)];
    std::string label = "--";
    if (route.channel >= 0) {
      // The label grows with the cell: "18" in 3 columns, "ch 18" in 6, "ch 18 L" from 10. Tracks
      // with neither side set get no letter.
      label = (cell >= 6 ? "ch " : "") + std::to_string(route.channel + 1);
      if (cell >= 10 && route.side == output_side::left) label += " L";
      if (cell >= 10 && route.side == output_side::right) label += " R";
    }
    const text_style style =
        track_style(t) == text_style::muted ? text_style::muted : text_style::heading;
    g.put(top, col, label, style, cell);
    g.set(top, col + cell, glyphs_.column_rule, text_style::dim);
  }
  // This stands right of layout.columns, in the space that lay_out_pattern kept free for it.
  if (!layout.all_tracks) {
    g.put(top, layout.columns, "+" + std::to_string(s.track_count() - layout.tracks_shown),
          text_style::dim);
  }

  // The lines: the one playing in the middle.
  const char32_t blank = decode_utf8(glyphs_.blank).front();
  const int lines = count - 1;
  const int middle = (lines - 1) / 2;
  for (int i = 0; i < lines; ++i) {
    const int row = top + 1 + i;
    // Signed, since near the start of a block it falls below 0; such rows, and those past the
    // block's end, stay empty.
    const int line = static_cast<int>(p.line) - middle + i;
    const bool current = i == middle;
    if (line < 0 || line >= lines_.line_count()) continue;
    // The row is filled before its texts are written, so the highlight also covers columns that
    // get no text.
    if (current) g.fill(row, 0, std::min(layout.columns, g.width()), U' ', text_style::current);
    char number[16];
    std::snprintf(number, sizeof number, "%3d", line);
    g.put(row, 0, number, current ? text_style::current : text_style::dim, gutter - 1);
    g.set(row, gutter - 1, glyphs_.column_rule, current ? text_style::current : text_style::dim);
    for (int t = 0; t < layout.tracks_shown; ++t) {
      const int col = gutter + t * layout.track_columns;
      char32_t chars[18];
      pattern_cell_chars(lines_.event(t, line), layout.detail, blank, chars);
      // The playing line keeps its highlight across muted tracks.
      const text_style base = current ? text_style::current : track_style(t);
      // Blank pieces dim, so that what is there stands out.
      for (int c = 0; c < cell; ++c) {
        const char32_t ch = chars[c];
        g.set(row, col + c, ch, ch == blank && !current ? text_style::dim : base);
      }
      g.set(row, col + cell, glyphs_.column_rule, current ? text_style::current : text_style::dim);
    }
  }
}

void play_screen::draw_meters(text_grid& g, int top, int count, const play_view& v, double now) {
  if (v.song == nullptr || count < 1) return;
  // The levels move before the width is checked, so the meters keep falling on a screen too narrow
  // to show them.
  const int channels = v.song->channel_count();
  // Peaks fall at a steady pace; a new song starts from nothing.
  const double elapsed = meters_song_ == v.song ? std::max(0.0, now - meters_time_) : 1e9;
  meters_song_ = v.song;
  meters_time_ = now;
  // A full bar is 1.0, so a larger fall makes no difference; the huge time used for a new song
  // thus clears what was shown.
  const auto fall = static_cast<float>(std::min(1.0, elapsed * k_meter_fall_per_second));
  // Runs over all channels, not just the song's, so bars left from a song with more of them fall
  // as well.
  for (int c = 0; c < k_play_channels; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    // Paused, nothing sounds: the meters fall.
    const float level = c < channels && !v.paused ? v.live.levels[i].level : 0.0f;
    // A louder level shows at once; a quieter one is reached step by step. With a fall of 0.1, a
    // bar at 0.8 over a level of 0.3 goes to 0.7. As the level is at least 0, so is the bar.
    shown_[i] = std::max(level, shown_[i] - fall);
  }

  const int gutter = pattern_layout::k_line_number_columns;
  const int room = g.width() - gutter;
  if (room < 1) return;
  int bar_width = 1;
  int gap = 0;
  // With less than two columns a channel the bars touch, and channels beyond the room are not
  // shown.
  int shown = std::min(channels, room);
  if (room >= channels * 2) {
    gap = 1;
    // One column of the share is the gap. 18 channels in 76 columns: 76 / 18 - 1 = 3 wide; in 40
    // columns 40 / 18 - 1 = 1.
    bar_width = std::min(3, room / channels - 1);
  }
  const int step = bar_width + gap;
  const int bar_rows = count - 1;
  const int label_row = top + count - 1;
  g.put(label_row, 0, "ch", text_style::dim);
  for (int c = 0; c < shown; ++c) {
    const int col = gutter + c * step;
    const std::size_t i = static_cast<std::size_t>(c);
    const bool muted = (v.live.muted >> c & 1u) != 0;
    // The bars, in eighths of a row.
    const int units = static_cast<int>(std::lround(shown_[i] * static_cast<float>(bar_rows * 8)));
    for (int r = 0; r < bar_rows; ++r) {
      // Row 0 is the lowest and fills first. A level of 0.6 over two rows is 9.6, so 10 eighths: 8
      // in the lower row, 2 in the upper.
      const int fill = std::clamp(units - r * 8, 0, 8);
      const double height = static_cast<double>(r + 1) / bar_rows;
      text_style style = text_style::meter_low;
      // A single row takes its colour from the level. Several rows are coloured by their height
      // instead: of three, the lowest is low, the next (0.67) mid and the top one high.
      if (bar_rows == 1) {
        style = shown_[i] > 0.85f  ? text_style::meter_high
                : shown_[i] > 0.6f ? text_style::meter_mid
                                   : text_style::meter_low;
      } else if (height > 0.85) {
        style = text_style::meter_high;
      } else if (height > 0.6) {
        style = text_style::meter_mid;
      }
      // `r` counts upward from the bottom while grid rows count downward.
      g.fill(top + bar_rows - 1 - r, col, bar_width, glyphs_.meter[static_cast<std::size_t>(fill)],
             muted ? text_style::muted : style);
    }
    // Its number: the bank the digits reach now stands out.
    std::string label = std::to_string(c + 1);
    // In one column only the last digit is left: channel 12 shows as 2.
    if (static_cast<int>(label.size()) > bar_width) label = label.substr(label.size() - 1);
    const bool in_bank = v.high_bank ? c >= 10 : c < 10;
    g.put(label_row, col, label,
          muted     ? text_style::muted
          : in_bank ? text_style::bold
                    : text_style::dim,
          bar_width);
  }
}

void play_screen::draw_help_line(text_grid& g, int row, const play_view& v) const {
  const int width = g.width();
  // While a solo waits for its channel, the question takes the whole line, since the digits mean
  // something else then.
  if (v.solo_pending) {
    g.put(row, 1,
          std::string("solo which channel? ") + (v.high_bank ? "1-8 for 11-18" : "1-9, 0 for 10") +
              " (Tab: other bank)" + glyphs_.dot + "s: every channel on" + glyphs_.dot +
              "Esc: cancel",
          text_style::warning, width - 1);
    return;
  }
  struct item {
    std::string key, what;
  };
  // Tab is offered only when it has an effect: play_keys ignores it with 10 channels or fewer.
  const bool many_channels = v.song != nullptr && v.song->channel_count() > 10;
  // Entries that switch something name what the key will do next, not the present state: "resume"
  // while paused, "loop count" while looping for ever.
  std::vector<item> items = {
      {"space", v.paused ? "resume" : "pause"},
      {glyphs_.left_right, "seek"},
      {glyphs_.up_down, "order"},
      {"n/p", "file"},
      {v.high_bank ? "1-8" : "1-0", v.high_bank ? "mute 11-18" : "mute"},
      {"s", "solo"},
      {"+-", "vol"},
      {"l", v.forever ? "loop count" : "loop " + glyphs_.infinity},
  };
  if (many_channels) items.push_back({"Tab", v.high_bank ? "ch 1-10" : "ch 11-18"});
  const std::vector<item> last = {{"?", "keys"}, {"q", "quit"}};
  // Key, space, text and two spaces after it: "q quit" takes 1 + 1 + 4 + 2 = 8.
  const auto columns = [](const item& i) { return text_width(i.key) + 1 + text_width(i.what) + 2; };
  int reserved = 0;
  // The space for the last two, 16 columns, is set aside first, so that a narrow screen drops
  // other entries before the way to the full list and the way out.
  for (const item& i : last) reserved += columns(i);
  int col = 1;
  const auto put = [&](const item& i) {
    col = g.put(row, col, i.key, text_style::key);
    col = g.put(row, col, " " + i.what + "  ", text_style::dim);
  };
  for (const item& i : items) {
    // Stops at the first entry that does not fit, so the entries shown keep their order without
    // holes.
    if (col + columns(i) + reserved > width) break;
    put(i);
  }
  for (const item& i : last) {
    // The two spaces after the final entry may fall off the edge.
    if (col + columns(i) - 2 > width) break;
    put(i);
  }
}

void play_screen::draw_help_page(text_grid& g, int top, int count) const {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"space", "pause and resume"},
      {glyphs_.left_right, "seek back or on 5 seconds"},
      {glyphs_.up_down, "previous or next order position"},
      {"n  p", "next or previous file"},
      {"1-9  0", "mute or unmute FM channel 1-9, 10"},
      {"Shift 1-8", "the same for channels 11-18 (!@#$%^&* on a US keyboard)"},
      {"Tab", "digits for channels 11-18 and back"},
      {"s, then 1-0", "solo that channel (again: every channel on)"},
      {"s  s", "every channel on"},
      {"+  -", "volume up or down 1 dB"},
      {"l", "loop for ever, or back to the count"},
      {"Ctrl-L", "draw the screen afresh"},
      {"Ctrl-Z", "suspend (fg resumes)"},
      {"q  Esc", "quit (Ctrl-C too)"},
      {"?", "back to the pattern"},
  };
  if (count <= 0) return;
  g.put(top, 1, "Keys", text_style::heading);
  // The heading uses one of the rows, so the 15 keys need 16; with fewer the list is cut at its
  // end.
  for (int i = 0; i + 1 < count && i < static_cast<int>(keys.size()); ++i) {
    const auto& [key, what] = keys[static_cast<std::size_t>(i)];
    const int row = top + 1 + i;
    // Keys have 12 columns from column 3, so the texts line up at column 17.
    g.put(row, 3, key, text_style::key, 12);
    g.put(row, 17, what, text_style::normal, g.width() - 17);
  }
}

// Empty without a song. The symbols come from the ASCII set whatever glyphs the screen uses; path
// and name keep their own characters.
std::string play_screen::status_line(const play_view& v) {
  if (v.song == nullptr) return "";
  const play_glyphs ascii = play_glyphs::ascii();
  const playback_plan& plan = v.live.plan;
  std::string line = "[" + std::to_string(v.file_number) + "/" + std::to_string(v.file_count) +
                     "] " + escape_control_characters(v.song->path());
  const std::string& name = v.song->name();
  // A name that is empty or only spaces is left out, together with its colon.
  if (name.find_first_not_of(' ') != std::string::npos) line += ": " + name;
  line += "  " + format_play_time(seconds_of(v.live.frames_done)) + " / " +
          (plan.endless ? ascii.infinity : format_play_time(seconds_of(plan.frames)));
  line += "  order " + std::to_string(v.live.position.order_position) + " line " +
          std::to_string(v.live.position.line);
  const std::string loop = loop_text(v, ascii);
  if (!loop.empty()) line += "  " + loop;
  if (v.paused) line += "  paused";
  return line;
}

}  // namespace nuv
