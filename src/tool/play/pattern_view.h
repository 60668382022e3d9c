// The pattern view of nuvtool play: the lines of the block around the one
// that plays, one column per track with its note, instrument and effects,
// as much of that as the terminal's width allows; fewer details and then
// fewer tracks on a narrow one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/track_event.h"

namespace nuv {

// How much of each event a track column shows.
enum class pattern_detail : std::uint8_t {
  note,          // "C-4"
  instrument,    // "C-4 01"
  one_effect,    // "C-4 01 C3F"
  two_effects,   // "C-4 01 C3F 40A"
  three_effects  // "C-4 01 C3F 40A 9F0"
};

// Columns of a track's text at a level of detail (without the separator).
int pattern_cell_columns(pattern_detail detail);

struct pattern_layout {
  static constexpr int k_line_number_columns = 4;  // "255" and a separator
  pattern_detail detail = pattern_detail::note;
  int tracks_shown = 0;    // from track 0; 0 when not even one fits
  int track_columns = 0;   // of each track, its separator included
  int columns = 0;         // of the whole view
  bool all_tracks = true;  // false: the rest did not fit
};

// The widest view of `tracks` tracks that fits `width` columns: as many
// tracks as fit at the least detail (all of them if they can), then the
// most detail (up to `most_effects` effect pairs, what the song's busiest
// line holds) at which that many still fit.
pattern_layout lay_out_pattern(int width, int tracks, int most_effects);

// The texts of an event's pieces; `blank` stands for a piece that is not
// there. Notes: "C-4", "C#4" (octaves 0-7), "===" key off, "097" (the number) for the
// notes above the table. Instruments in decimal ("+7" for 107), "··" none. Effects as a
// tracker writes them: the effect number as one digit (0-9, A-F, then G-Z
// up to 35) and the parameter in hex; effect 0 with parameter 0, the blank
// filler, as blanks.
std::string pattern_note_text(std::uint8_t note, const std::string& blank);
std::string pattern_cell_text(const track_event& event, pattern_detail detail,
                              const std::string& blank);
// The same as characters, one column each, into `out` (room for
// pattern_cell_columns(detail)), without allocating: for the screen, which
// draws hundreds of them many times a second.
void pattern_cell_chars(const track_event& event, pattern_detail detail, char32_t blank,
                        char32_t* out);

// Where each line of each track of one block starts, read as playback reads
// the tracks (a cursor that runs past its data leaves the track silent for
// the rest of the block).
class block_lines {
 public:
  block_lines() = default;
  block_lines(const song& s, std::uint16_t block_number);

  bool valid() const { return valid_; }
  std::uint16_t block_number() const { return block_; }
  int line_count() const { return lines_; }
  // The event of a track on a line; an empty event where there is none.
  track_event event(int track, int line) const;

 private:
  bool valid_ = false;
  std::uint16_t block_ = 0;
  int lines_ = 0;
  // starts_[track * lines_ + line]: the event's first byte, or null.
  std::vector<const unsigned char*> starts_;
  const unsigned char* ends_[song::k_max_tracks] = {};
};

// The most effect pairs one event of the song holds, on the lines that play.
int most_effect_pairs(const song& s);

}  // namespace nuv
