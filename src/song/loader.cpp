// The NUV 1.0 module loader.
//
// File layout (all single bytes unless stated; no length fields):
//   0   "NUV-JEX"                      magic
//   7   0x00
//   8   song name, 0-terminated        at most 50 characters
//       14 comment lines, each 0-terminated, at most 784 bytes together
//       bd_value, last_track, tempo, speed, card_type, last_left_track,
//       last_instrument                the header
//       per instrument 1..last_instrument: name (0-terminated, at most 30
//       characters), then mod 20 40 60 80 E0, car 20 40 60 80 E0, C0
//       last_position, then last_position + 1 order list entries
//       last_block, then per block: last_line, and per track 0..last_track a
//       16-bit track id, high byte first (0: the track is empty there)
//       chunks of track data for ids 1, 2, ... up to the largest id named;
//       chunk k holds last_line + 1 events of the highest-numbered block
//       that names k, so its length is only found by walking its events.
//
// A module is read into a song of its own and taken over only when the whole
// file is good, so a damaged file leaves the song that was loaded before.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/file_reader.h"
#include "song/song.h"
#include "song/track_event.h"

namespace nuv {

namespace {
constexpr std::uint16_t k_max_last_track = 17;
constexpr std::uint16_t k_max_last_instrument = 35;
constexpr std::uint16_t k_max_last_position = 99;
constexpr std::uint16_t k_max_last_block = 99;
constexpr std::uint16_t k_new_block_lines = 64;
// Marks a chunk that no block names while the blocks are searched for it.
constexpr std::uint16_t k_no_lines = 9999;

// Every read of the body goes through here; the first short read ends the
// load.
class module_reader {
 public:
  explicit module_reader(file_reader& file) : file_(file) {}

  bool byte(std::uint8_t& value) {
    const int b = file_.read_byte();
    if (b < 0) return false;
    value = static_cast<std::uint8_t>(b);
    return true;
  }

  bool word(std::uint16_t& value) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    value = b;
    return true;
  }

  // A 0-terminated string of at most capacity bytes with its 0.
  bool text(char* into, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity; ++i) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      into[i] = static_cast<char>(b);
      if (b == 0) {
        length_ = i + 1;
        return true;
      }
    }
    return false;
  }
  std::size_t last_text_length() const { return length_; }

  // Walks one track event, reading only its flag bytes' bit 7.
  bool skip_event() {
    std::uint8_t b = 0;
    if (!byte(b)) return false;  // note
    if ((b & k_event_more) == 0) return true;
    if (!byte(b)) return false;  // instrument
    if ((b & k_event_more) == 0) return true;
    do {
      std::uint8_t parameter = 0;
      if (!byte(b) || !byte(parameter)) return false;  // effect, parameter
    } while ((b & k_event_more) != 0);
    return true;
  }

  file_reader& file() { return file_; }

 private:
  file_reader& file_;
  std::size_t length_ = 0;
};
}  // namespace

std::uint16_t song::load_nuv(file_reader& file) {
  char magic[20] = {};
  if (file.read_bytes(reinterpret_cast<std::uint8_t*>(magic), tracker_id_length) !=
      tracker_id_length)
    return 0;
  if (std::memcmp(magic, tracker_id_string, tracker_id_length) != 0) return 0;
  if (file.read_byte() != 0) return 0;

  no_cursor_events no_driver;
  song staged(no_driver);
  if (!staged.read_module(file)) return 0;
  take_contents(staged);
  position_jump(0, 0);
  return 1;
}

bool song::read_module(file_reader& file) {
  module_reader in(file);
  wipe_old_song();

  if (!in.text(name, k_name_size)) return false;

  char comment[k_max_comment_bytes];
  std::size_t used = 0;
  for (std::size_t line = 0; line < k_comment_lines; ++line) {
    if (!in.text(comment + used, k_max_comment_bytes - used)) return false;
    used += in.last_text_length();
  }
  auto* shrunk = static_cast<char*>(std::malloc(used));
  if (shrunk == nullptr) return false;
  std::memcpy(shrunk, comment, used);
  std::free(comment_lines);
  comment_lines = shrunk;
  comment_bytes = static_cast<std::uint16_t>(used);

  std::uint16_t card = 0;
  if (!in.byte(bd_value) || !in.word(last_track) || !in.word(tempo) || !in.word(speed) ||
      !in.word(card) || !in.word(last_left_track) || !in.word(last_instrument)) {
    return false;
  }
  card_type = static_cast<std::int16_t>(card);
  if (last_track > k_max_last_track || last_instrument > k_max_last_instrument) return false;

  for (std::uint16_t i = 1; i <= last_instrument; ++i) {
    instrument* voice = new instrument();
    instruments[i] = voice;
    if (!in.text(voice->name, instrument::k_name_size)) return false;
    std::uint8_t* const images[] = {&voice->mod_20, &voice->mod_40, &voice->mod_60, &voice->mod_80,
                                    &voice->mod_e0, &voice->car_20, &voice->car_40, &voice->car_60,
                                    &voice->car_80, &voice->car_e0, &voice->c0};
    for (std::uint8_t* image : images) {
      if (!in.byte(*image)) return false;
    }
  }

  if (!in.word(last_position) || last_position > k_max_last_position) return false;
  for (std::uint16_t p = 0; p <= last_position; ++p) {
    if (!in.word(positions[p])) return false;
  }

  if (!in.word(last_block) || last_block > k_max_last_block) return false;
  std::int16_t track_ids[k_max_blocks][k_max_tracks] = {};
  std::int16_t largest_id = 0;
  for (std::uint16_t b = 0; b <= last_block; ++b) {
    block* new_block = new block(k_new_block_lines, *this);
    blocks[b] = new_block;
    if (!in.word(new_block->last_line)) return false;
    for (std::uint16_t t = 0; t <= last_track; ++t) {
      std::uint8_t high = 0;
      std::uint8_t low = 0;
      if (!in.byte(high) || !in.byte(low)) return false;
      const auto id = static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
      track_ids[b][t] = id;
      if (id == 0) {
        std::free(new_block->tracks[t]);
        new_block->tracks[t] = nullptr;
        new_block->track_bytes[t] = 0;
      }
      // Ids from 32768 on are negative here: no chunk is read for them and
      // their tracks keep the blank data the block was built with.
      if (id > largest_id) largest_id = id;
    }
  }

  for (int k = 1; k <= largest_id; ++k) {
    std::uint16_t track_lines = k_no_lines;
    for (std::uint16_t b = 0; b <= last_block; ++b) {
      for (std::uint16_t t = 0; t <= last_track; ++t) {
        if (track_ids[b][t] == k) track_lines = blocks[b]->last_line;
      }
    }
    if (track_lines == k_no_lines)
      return false;  // no block names this chunk: its length is unknown

    const std::uint64_t start = file.tell();
    for (std::uint32_t line = 0; line <= track_lines; ++line) {
      if (!in.skip_event()) return false;
    }
    const std::uint64_t end = file.tell();
    if (end <= start || end - start > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto length = static_cast<std::size_t>(end - start);
    if (!file.seek(start)) return false;
    auto* chunk = static_cast<unsigned char*>(std::malloc(length));
    if (chunk == nullptr) return false;
    if (file.read_bytes(chunk, length) != length) {
      std::free(chunk);
      return false;
    }
    for (std::uint16_t b = 0; b <= last_block; ++b) {
      for (std::uint16_t t = 0; t <= last_track; ++t) {
        if (track_ids[b][t] != k) continue;
        std::free(blocks[b]->tracks[t]);
        blocks[b]->tracks[t] = chunk;
        blocks[b]->track_bytes[t] = static_cast<std::uint32_t>(length);
      }
    }
  }
  return true;
}

void song::take_contents(song& staged) {
  std::memcpy(name, staged.name, k_name_size);
  std::swap(comment_lines, staged.comment_lines);
  std::swap(comment_bytes, staged.comment_bytes);
  std::swap(last_block, staged.last_block);
  std::swap(blocks, staged.blocks);
  std::swap(last_position, staged.last_position);
  std::swap(positions, staged.positions);
  std::swap(last_instrument, staged.last_instrument);
  for (std::size_t i = 1; i < k_instrument_slots; ++i)
    std::swap(instruments[i], staged.instruments[i]);
  std::swap(last_left_track, staged.last_left_track);
  std::swap(last_track, staged.last_track);
  std::swap(card_type, staged.card_type);
  std::swap(bd_value, staged.bd_value);
  std::swap(tempo, staged.tempo);
  std::swap(speed, staged.speed);
  for (block* b : blocks) {
    if (b != nullptr) b->owner = this;
  }
  for (block* b : staged.blocks) {
    if (b != nullptr) b->owner = &staged;
  }
}

}  // namespace nuv
