// A terminal screen as plain values: a grid of cells, each one character
// with a style, that a program lays out and a terminal back end shows; and
// the keys such a back end reads. Nothing here touches a terminal, so a
// screen's layout is tested as data.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace nuv {

// What a cell looks like; the back end maps each to colours or attributes
// (and to plain text where the terminal has neither).
enum class text_style : std::uint8_t {
  normal,
  dim,        // secondary text
  bold,       // names and values that matter
  heading,    // column headings
  current,    // the line that plays
  muted,      // a muted channel
  warning,    // no sound, a file that failed
  meter_low,  // the three ranges of a level meter
  meter_mid,
  meter_high,
  bar_done,  // the progress bar: played, to come, the loop marks, the fade
  bar_todo,
  bar_mark,
  bar_fade,
  key,  // a key's name in the help line
  paused,
};

struct text_cell {
  // The character; 0 in the right half of a character two columns wide.
  char32_t ch = U' ';
  text_style style = text_style::normal;
  friend bool operator==(const text_cell&, const text_cell&) = default;
};

// Columns a character takes on a terminal: 2 for the wide East Asian ranges
// and emoji, 0 for combining marks and other zero-width characters, 1
// otherwise. Control characters never reach a grid (text is escaped first).
inline int text_columns(char32_t c) {
  if (c == 0) return 0;
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF ||
      (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF))
    return 0;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD))
    return 2;
  return 1;
}

// The code points of UTF-8 text; an invalid or cut sequence gives U+FFFD
// for its first byte and decoding goes on after it.
inline std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence_at(text, i, &c);
    out.push_back(length == 0 ? U'\uFFFD' : c);
    i += length == 0 ? 1 : length;
  }
  return out;
}

// Columns that UTF-8 text takes.
inline int text_width(std::string_view text) {
  int columns = 0;
  for (const char32_t c : decode_utf8(text)) columns += text_columns(c);
  return columns;
}

class text_grid {
 public:
  text_grid() = default;
  text_grid(int width, int height)
      : width_(width < 0 ? 0 : width),
        height_(height < 0 ? 0 : height),
        cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

  int width() const { return width_; }
  int height() const { return height_; }

  const text_cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                  static_cast<std::size_t>(column)];
  }
  void set(int row, int column, char32_t ch, text_style style) {
    if (row < 0 || row >= height_ || column < 0 || column >= width_) return;
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column)] = {ch, style};
  }

  // Writes UTF-8 text from `column` on, cut at `limit` columns (and at the
  // grid's edge); a wide character that does not fit whole is left out and
  // zero-width ones are dropped. Returns the column after the text.
  int put(int row, int column, std::string_view text, text_style style, int limit = 1 << 30) {
    const int end = column + limit < width_ ? column + limit : width_;
    for (const char32_t c : decode_utf8(text)) {
      const int w = text_columns(c);
      if (w == 0) continue;
      if (column + w > end) break;
      set(row, column, c, style);
      if (w == 2) set(row, column + 1, 0, style);
      column += w;
    }
    return column;
  }
  // The same character `count` times.
  int fill(int row, int column, int count, char32_t ch, text_style style) {
    for (int i = 0; i < count; ++i) set(row, column + i, ch, style);
    return column + (count > 0 ? count : 0);
  }

  // A row as UTF-8 without its trailing blanks (for tests and plain output).
  std::string row_text(int row) const {
    std::string out;
    for (int c = 0; c < width_; ++c) {
      const char32_t ch = at(row, c).ch;
      if (ch == 0) continue;
      append_utf8(out, ch);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  friend bool operator==(const text_grid&, const text_grid&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<text_cell> cells_;
};

// A key as a terminal back end reads it: a character, or one of the keys
// that have no character.
struct key_press {
  enum kind_type : std::uint8_t {
    none,       // no key within the wait
    character,  // `ch` (Tab, Enter and control characters included)
    left,
    right,
    up,
    down,
    page_up,
    page_down,
    home,
    end,
    escape,
    back_tab,  // Shift-Tab
    resize,    // the terminal changed size
    other,     // a key with no meaning here (function keys)
  };
  kind_type kind = none;
  char32_t ch = 0;

  static key_press of(char32_t c) { return {character, c}; }
  static key_press of(kind_type k) { return {k, 0}; }
  friend bool operator==(const key_press&, const key_press&) = default;
};

}  // namespace nuv
