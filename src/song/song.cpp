// The song object, its empty form and the cursor over its tracks.
#include "song/song.h"

#include <cstdlib>
#include <cstring>

#include "song/track_event.h"

namespace nuv {

// Builds an empty song, frees its blocks and instruments, and walks one byte cursor per track
// through the events of the current block. position_jump turns an order-list index into a block
// number for block_jump, which points the cursors at that block's track data and skips ahead to
// the wanted line. advance_line moves the cursors on by one event, or goes through position_jump
// when the block ends. The cursors point into block data, so once blocks are replaced a jump must
// come before the next advance.
const char song::tracker_id_string[20] = {'N', 'U', 'V', '-', 'J', 'E', 'X', '~', '~', '~',
                                          '~', '~', '~', '~', '~', '~', '~', '~', '~', '~'};
const std::uint16_t song::tracker_id_length = 7;

namespace {
constexpr std::uint16_t k_empty_song_lines = 64;
constexpr std::uint16_t k_empty_song_last_track = 8;
constexpr std::uint16_t k_empty_song_last_left_track = 3;
constexpr std::uint16_t k_default_tempo = 130;
constexpr std::uint16_t k_default_speed = 6;
// The silent instrument: AR 15 / DR 15 and SL 15 / RR 15 on both operators, so
// whatever it keys on dies away at once.
constexpr std::uint8_t k_silent_envelope = 0xFF;
}  // namespace

// calloc leaves one 0 byte per comment line, which reads back as 14 empty lines. The destructor
// releases this buffer with free but name with delete[], so each allocation must keep its kind.
song::song(cursor_events& events)
    : name(new char[k_name_size]()),
      comment_lines(static_cast<char*>(std::calloc(k_comment_lines, 1))),
      comment_bytes(k_comment_lines),
      last_block(0),
      blocks{},
      last_position(0),
      positions{},
      last_instrument(0),
      instruments{},
      last_left_track(k_empty_song_last_left_track),
      last_track(k_empty_song_last_track),
      card_type(0),
      bd_value(0),
      current_position(0),
      current_block(0),
      current_line(0),
      track_cursors{},
      track_ends{},
      tempo(k_default_tempo),
      speed(k_default_speed),
      events_(&events) {
  blocks[0] = new block(k_empty_song_lines, *this);
  last_block = 0;
  instruments[0] = new instrument();
  instruments[0]->mod_60 = k_silent_envelope;
  instruments[0]->car_60 = k_silent_envelope;
  instruments[0]->mod_80 = k_silent_envelope;
  instruments[0]->car_80 = k_silent_envelope;
  instruments[1] = new instrument();
  last_instrument = 1;
  position_jump(0, 0);
}

song::~song() {
  delete[] name;
  wipe_old_song();
  // wipe_old_song starts at slot 1, so the silent instrument has to be freed here.
  delete instruments[0];
  std::free(comment_lines);
}

void song::wipe_old_song() {
  // The bound is inclusive and clamped: a last_block of 100 or more stops at slot 99. Setting each
  // slot to null lets the destructor wipe again after an earlier wipe without deleting anything
  // twice.
  const std::size_t last_b = last_block < k_max_blocks ? last_block : k_max_blocks - 1;
  for (std::size_t b = 0; b <= last_b; ++b) {
    delete blocks[b];
    blocks[b] = nullptr;
  }
  const std::size_t last_i =
      last_instrument < k_instrument_slots ? last_instrument : k_instrument_slots - 1;
  for (std::size_t i = 1; i <= last_i; ++i) {
    delete instruments[i];
    instruments[i] = nullptr;
  }
}

void song::position_jump(std::uint16_t position, std::uint16_t line) {
  events_->forbid_playing();
  if (position > last_position) position = last_position;
  if (position >= k_max_positions) position = k_max_positions - 1;
  block_jump(positions[position], line);
  current_position = position;
  events_->permit_playing();
}

void song::block_jump(std::uint16_t block_number, std::uint16_t line) {
  events_->forbid_playing();
  if (block_number > last_block) block_number = last_block;
  if (block_number >= k_max_blocks) block_number = k_max_blocks - 1;
  block* b = blocks[block_number];
  // Unused tracks and tracks without data get null cursors, which skip_note leaves alone, so the
  // other loops can run over all 18 slots.
  for (std::size_t t = 0; t < k_max_tracks; ++t) {
    if (b != nullptr && t <= last_track && b->tracks[t] != nullptr) {
      track_cursors[t] = b->tracks[t];
      track_ends[t] = b->tracks[t] + b->track_bytes[t];
    } else {
      track_cursors[t] = nullptr;
      track_ends[t] = nullptr;
    }
  }
  if (line != 0 && b != nullptr) {
    if (line > b->last_line) line = b->last_line;
    for (std::size_t t = 0; t < k_max_tracks; ++t) {
      for (std::uint16_t i = 0; i < line && track_cursors[t] != nullptr; ++i) {
        skip_note(track_cursors[t], track_ends[t]);
      }
    }
  }
  current_block = block_number;
  current_line = line;
  events_->reset_accumulated_ticks();
  events_->permit_playing();
}

void song::advance_line() {
  ++current_line;
  const block* b = current_block < k_max_blocks ? blocks[current_block] : nullptr;
  if (b == nullptr || current_line > b->last_line) {
    ++current_position;
    // Wraps before the jump, because position_jump would clamp a position past the end and play
    // the last one again.
    if (current_position > last_position) current_position = 0;
    position_jump(current_position, 0);
    return;
  }
  for (std::size_t t = 0; t < k_max_tracks; ++t) skip_note(track_cursors[t], track_ends[t]);
}

song::cursor_state song::save_cursor() const {
  cursor_state st;
  st.current_position = current_position;
  st.current_block = current_block;
  st.current_line = current_line;
  std::memcpy(st.track_cursors, track_cursors, sizeof track_cursors);
  std::memcpy(st.track_ends, track_ends, sizeof track_ends);
  st.tempo = tempo;
  st.speed = speed;
  return st;
}

void song::restore_cursor(const cursor_state& st) {
  current_position = st.current_position;
  current_block = st.current_block;
  current_line = st.current_line;
  std::memcpy(track_cursors, st.track_cursors, sizeof track_cursors);
  std::memcpy(track_ends, st.track_ends, sizeof track_ends);
  tempo = st.tempo;
  speed = st.speed;
}

void song::skip_note(unsigned char*& cursor, const unsigned char* end) {
  if (cursor == nullptr) return;
  const std::size_t length = event_length(cursor, end);
  // Length 0 means a damaged event. A length equal to the bytes left means this was the last
  // event: with 1 byte left and a 1-byte event, 1 >= 1 makes the cursor null.
  if (length == 0 || length >= static_cast<std::size_t>(end - cursor)) {
    cursor = nullptr;
    return;
  }
  cursor += length;
}

std::vector<std::string> comment_lines_of(const song& s) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t i = 0; i < song::k_comment_lines && at < s.comment_bytes; ++i) {
    std::string line;
    while (at < s.comment_bytes && s.comment_lines[at] != '\0')
      line.push_back(s.comment_lines[at++]);
    // Steps over the 0 byte, or past the end if the last line has none, which ends the outer loop.
    ++at;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace nuv
