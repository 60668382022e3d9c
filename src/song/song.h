// The song in memory: its blocks, order list, instruments and settings, the
// cursor that walks every track line by line during playback, and the loader
// of NUV 1.0 module files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/block.h"
#include "song/cursor_events.h"
#include "song/instrument.h"

namespace nuv {

class file_reader;

class song {
 public:
  static constexpr std::size_t k_max_blocks = 100;
  static constexpr std::size_t k_max_positions = 100;
  static constexpr std::size_t k_instrument_slots = 36;  // slot 0 the silent instrument
  static constexpr std::size_t k_max_tracks = 18;
  static constexpr std::size_t k_name_size = 51;  // 50 characters and the 0 byte
  static constexpr std::size_t k_comment_lines = 14;
  static constexpr std::size_t k_max_comment_bytes = 784;  // all 14 lines with their 0 bytes

  // The empty song: one block of 64 blank lines on 9 tracks, the silent
  // instrument 0 and one default instrument, tempo 130, speed 6, card type 0,
  // with the cursor on position 0, line 0. The cursor's moves are reported to
  // events, which must outlive the song.
  explicit song(cursor_events& events);
  ~song();
  song(const song&) = delete;
  song& operator=(const song&) = delete;

  // Reads a NUV 1.0 module. 1: loaded, the cursor on position 0, line 0.
  // 0: not a module (or a damaged one); the song is then exactly as before.
  std::uint16_t load_nuv(file_reader& file);

  // Destroys all blocks (each shared track buffer once) and instruments 1 to
  // last_instrument; counts, cursor and instrument 0 stay.
  void wipe_old_song();

  // Cursor: a position above the last plays the last one; a block above the
  // last is the last; a line above the block's last line is its last line.
  void position_jump(std::uint16_t position, std::uint16_t line);
  void block_jump(std::uint16_t block_number, std::uint16_t line);
  // The next line, the next position, or back to position 0 after the last.
  void advance_line();
  // Moves a track cursor past one event. A cursor that reaches end (the end
  // of its track's data) becomes null: the track falls silent for the rest
  // of the block. A null cursor stays null.
  static void skip_note(unsigned char*& cursor, const unsigned char* end);

  char* name;                   // k_name_size bytes, NUL-terminated
  char* comment_lines;          // 14 NUL-terminated lines back to back
  std::uint16_t comment_bytes;  // size of comment_lines
  std::uint16_t last_block;
  block* blocks[k_max_blocks];
  std::uint16_t last_position;
  std::uint16_t positions[k_max_positions];  // the order list: block played at each position
  std::uint16_t last_instrument;
  instrument* instruments[k_instrument_slots];
  std::uint16_t last_left_track;  // last track of the left output or first chip
  std::uint16_t last_track;
  std::int16_t card_type;  // 0 AdLib, 1 SB one OPL2, 2 SB two OPL2, 3 SB OPL3
  std::uint8_t bd_value;   // for FM register 0xBD
  std::uint16_t current_position;
  std::uint16_t current_block;
  std::uint16_t current_line;
  unsigned char* track_cursors[k_max_tracks];     // current event of each track, or null
  const unsigned char* track_ends[k_max_tracks];  // end of each cursor's track data
  std::uint16_t tempo;  // timer tempo: tick rate about 0.4 x (tempo + 45) per second
  std::uint16_t speed;  // ticks per line

  // Where playback is and how fast it goes (effects change tempo and speed),
  // as a plain value: a snapshot of a running song, to be put back into
  // this same song while it holds the same module (the cursors point into
  // its track data).
  struct cursor_state {
    std::uint16_t current_position;
    std::uint16_t current_block;
    std::uint16_t current_line;
    unsigned char* track_cursors[k_max_tracks];
    const unsigned char* track_ends[k_max_tracks];
    std::uint16_t tempo;
    std::uint16_t speed;
  };
  cursor_state save_cursor() const;
  void restore_cursor(const cursor_state& state);

  // "NUV-JEX" and 13 '~', no terminating 0; the first 7 bytes are the magic.
  static const char tracker_id_string[20];
  static const std::uint16_t tracker_id_length;

 private:
  // The module body after the magic, read into this (freshly built) song.
  bool read_module(file_reader& file);
  // Takes over the loaded contents of staged, which gets ours to destroy.
  void take_contents(song& staged);

  cursor_events* events_;
};

// The comment's lines as the module holds them (code page 437), up to 14,
// empty ones included; a comment block cut short gives fewer.
std::vector<std::string> comment_lines_of(const song& s);

}  // namespace nuv
