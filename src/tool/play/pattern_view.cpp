// Track columns and their texts.
#include "tool/play/pattern_view.h"

#include <algorithm>

namespace nuv {

// Fits a song's tracks into a given width and writes single events as fixed-width text.
// pattern_cell_columns is the one source of column widths: lay_out_pattern measures with it, and
// pattern_cell_chars fills that many characters at fixed offsets. block_lines walks a block's
// tracks once and remembers where lines start, so event() can decode one line without walking
// there again; its pointers lead into the song's own data, which has to outlive it unchanged.
// most_effect_pairs uses that index block by block to find the number that lay_out_pattern takes
// as `most_effects`.
int pattern_cell_columns(pattern_detail detail) {
  switch (detail) {
    case pattern_detail::note:
      return 3;
    case pattern_detail::instrument:
      return 6;
    case pattern_detail::one_effect:
      return 10;
    case pattern_detail::two_effects:
      return 14;
    case pattern_detail::three_effects:
      return 18;
  }
  return 3;
}

pattern_layout lay_out_pattern(int width, int tracks, int most_effects) {
  pattern_layout layout;
  const int room = width - pattern_layout::k_line_number_columns;
  // The least view is the line number and one note with its separator, 4 + 4 = 8 columns. With no
  // tracks at all nothing was left out, so all_tracks stays true.
  if (tracks <= 0 || room < pattern_cell_columns(pattern_detail::note) + 1) {
    layout.all_tracks = tracks <= 0;
    return layout;
  }
  const auto fits = [&](int count, pattern_detail detail) {
    return count * (pattern_cell_columns(detail) + 1) <= room;
  };
  // Tracks left out are counted at the heading's end ("+10").
  constexpr int k_more_columns = 3;
  int count = tracks;
  if (!fits(count, pattern_detail::note)) {
    // Room for the "+10" is kept only once tracks are dropped. Width 40 leaves 36: 18 tracks need
    // 72, and 8 tracks are the first to fit, with 8 x 4 + 3 = 35. One track stays even without
    // room for the count.
    while (count > 1 &&
           count * (pattern_cell_columns(pattern_detail::note) + 1) + k_more_columns > room)
      --count;
  }
  // Detail up to what the song's lines hold: the instrument always, and
  // one effect column per effect pair of the busiest line (at most three).
  const int richest = 1 + std::clamp(most_effects, 0, 3);
  pattern_detail detail = pattern_detail::note;
  // The casts rely on the enumerators' order, 0 for note to 4 for three effects. Eight tracks in
  // 76 columns: one effect needs 88, the instrument 56, so the instrument wins.
  for (int d = richest; d > 0; --d) {
    if (fits(count, static_cast<pattern_detail>(d))) {
      detail = static_cast<pattern_detail>(d);
      break;
    }
  }
  layout.detail = detail;
  layout.tracks_shown = count;
  layout.track_columns = pattern_cell_columns(detail) + 1;
  layout.columns = pattern_layout::k_line_number_columns + count * layout.track_columns;
  layout.all_tracks = count == tracks;
  return layout;
}

namespace {

constexpr const char* k_note_names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr char k_hex[] = "0123456789ABCDEF";

char effect_digit(unsigned effect) {
  if (effect < 10) return static_cast<char>('0' + effect);
  if (effect < 36) return static_cast<char>('A' + (effect - 10));
  return '?';
}

// Three characters of a note; `blank` for none.
void note_chars(std::uint8_t note, char32_t blank, char32_t* out) {
  // Key off is tested before the range check, so its value may lie above 96.
  if (note == 0) {
    out[0] = out[1] = out[2] = blank;
  } else if (note == k_note_key_off) {
    out[0] = out[1] = out[2] = U'=';
  } else if (note > 96) {
    // Above the note table: the number itself.
    out[0] = static_cast<char32_t>('0' + note / 100);
    out[1] = static_cast<char32_t>('0' + note / 10 % 10);
    out[2] = static_cast<char32_t>('0' + note % 10);
  } else {
    // Note n is 1 + 12 x block + semitone: block 0-7 is the octave.
    const unsigned n = note - 1u;
    // Note 49 gives n = 48: 48 % 12 = 0 is "C-" and 48 / 12 = 4, so "C-4". Note 96 is "B-7", so
    // the octave stays one digit.
    out[0] = static_cast<char32_t>(k_note_names[n % 12][0]);
    out[1] = static_cast<char32_t>(k_note_names[n % 12][1]);
    out[2] = static_cast<char32_t>('0' + n / 12);
  }
}

// The blank is a string because it may take several UTF-8 bytes. The other characters are cut to
// one byte, which holds because note and cell text is ASCII.
std::string to_text(const char32_t* chars, int count, char32_t blank,
                    const std::string& blank_text) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (chars[i] == blank) {
      text += blank_text;
    } else {
      text.push_back(static_cast<char>(chars[i]));
    }
  }
  return text;
}

// A character that no piece of an event's text uses, for the blank.
constexpr char32_t k_placeholder = 1;

}  // namespace

std::string pattern_note_text(std::uint8_t note, const std::string& blank) {
  char32_t chars[3];
  note_chars(note, k_placeholder, chars);
  return to_text(chars, 3, k_placeholder, blank);
}

void pattern_cell_chars(const track_event& event, pattern_detail detail, char32_t blank,
                        char32_t* out) {
  note_chars(event.note, blank, out);
  if (detail == pattern_detail::note) return;
  out[3] = U' ';
  // Instrument number 0 shows as blank too, even when the event has one.
  if (event.has_instrument && event.instrument != 0) {
    out[4] = static_cast<char32_t>('0' + event.instrument / 10 % 10);
    out[5] = static_cast<char32_t>('0' + event.instrument % 10);
    if (event.instrument >= 100) out[4] = U'+';
  } else {
    out[4] = out[5] = blank;
  }
  // The note level has returned by now, so this cannot wrap: instrument gives 0 effects,
  // three_effects gives 3.
  const std::size_t shown = static_cast<std::size_t>(detail) - 1;
  for (std::size_t i = 0; i < shown; ++i) {
    char32_t* at = out + 6 + 4 * i;
    at[0] = U' ';
    // Effects lie in pairs, number then parameter. Pairs the event lacks read as 0 and 0 and so
    // come out blank.
    const unsigned effect = i < event.effect_pairs ? event.effects[2 * i] & k_event_value : 0u;
    const unsigned parameter = i < event.effect_pairs ? event.effects[2 * i + 1] : 0u;
    if (effect == 0 && parameter == 0) {
      at[1] = at[2] = at[3] = blank;
      continue;
    }
    at[1] = static_cast<char32_t>(effect_digit(effect));
    at[2] = static_cast<char32_t>(k_hex[parameter >> 4]);
    at[3] = static_cast<char32_t>(k_hex[parameter & 15]);
  }
}

std::string pattern_cell_text(const track_event& event, pattern_detail detail,
                              const std::string& blank) {
  char32_t chars[18];
  pattern_cell_chars(event, detail, k_placeholder, chars);
  return to_text(chars, pattern_cell_columns(detail), k_placeholder, blank);
}

// A number out of range or a missing block leaves the object invalid with no lines, but
// block_number() still tells what was asked for.
block_lines::block_lines(const song& s, std::uint16_t block_number) : block_(block_number) {
  if (block_number >= song::k_max_blocks || block_number > s.last_block) return;
  const block* b = s.blocks[block_number];
  if (b == nullptr) return;
  valid_ = true;
  lines_ = b->last_line + 1;
  // Null is the default, so lines after the point where a track's data runs out need no further
  // mark.
  starts_.assign(static_cast<std::size_t>(lines_) * song::k_max_tracks, nullptr);
  for (std::size_t t = 0; t < song::k_max_tracks; ++t) {
    unsigned char* cursor = b->tracks[t];
    ends_[t] = cursor == nullptr ? nullptr : cursor + b->track_bytes[t];
    for (int line = 0; line < lines_ && cursor != nullptr; ++line) {
      // The start is stored before skip_note moves the cursor on to the next line.
      starts_[t * static_cast<std::size_t>(lines_) + static_cast<std::size_t>(line)] = cursor;
      song::skip_note(cursor, ends_[t]);
    }
  }
}

track_event block_lines::event(int track, int line) const {
  if (!valid_ || track < 0 || track >= static_cast<int>(song::k_max_tracks) || line < 0 ||
      line >= lines_)
    return {};
  const unsigned char* p =
      starts_[static_cast<std::size_t>(track) * static_cast<std::size_t>(lines_) +
              static_cast<std::size_t>(line)];
  return decode_event(p, ends_[track]);
}

int most_effect_pairs(const song& s) {
  std::size_t most = 0;
  for (unsigned b = 0; b <= s.last_block && b < song::k_max_blocks; ++b) {
    const block_lines lines(s, static_cast<std::uint16_t>(b));
    for (int t = 0; t <= static_cast<int>(s.last_track) && t < static_cast<int>(song::k_max_tracks);
         ++t) {
      for (int line = 0; line < lines.line_count(); ++line) {
        const track_event e = lines.event(t, line);
        // Trailing blank fillers (effect 0, parameter 0) need no column.
        std::size_t used = e.effect_pairs;
        // Only trailing blanks go: (12, 63), (0, 0) counts as 1, but (0, 0), (12, 63) counts as 2,
        // since the second pair keeps its column.
        while (used > 0 && (e.effects[2 * (used - 1)] & k_event_value) == 0 &&
               e.effects[2 * (used - 1) + 1] == 0)
          --used;
        most = std::max(most, used);
      }
    }
  }
  return static_cast<int>(std::min<std::size_t>(most, 3));
}

}  // namespace nuv
