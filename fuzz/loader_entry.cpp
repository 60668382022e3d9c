// fuzz_loader: one input loaded as a module, twice: into a song that holds a
// module already (through a file held in memory), and into a fresh song
// through the C library's stream reader over the same bytes, which must come
// to the same result. A rejected file must leave the old song untouched; a
// loaded one must have a sound shape, and its cursor is walked over every
// line of every position and jumped to the end of every block.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "fuzz/song_checks.h"
#include "fuzz/text_checks.h"
#include "platform/linux/stdio_files.h"
#include "platform/test/memory_file.h"
#include "song/text_encoding.h"
#include "tool/lib/song_facts.h"

namespace nuv {

namespace {

// A small module with two blocks, two instruments and a shared chunk, loaded
// before each input so that a rejected input has something to leave alone.
std::vector<std::uint8_t> first_module() {
  std::vector<std::uint8_t> m = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0, 'o', 'l', 'd', 0};
  for (int line = 0; line < 14; ++line) {
    if (line == 3) m.push_back('c');
    m.push_back(0);
  }
  // bd, last_track 1, tempo, speed, card 3, last_left 0, last_instrument 2
  for (int b : {0x20, 1, 100, 3, 3, 0, 2}) m.push_back(static_cast<std::uint8_t>(b));
  for (int i = 0; i < 2; ++i) {
    m.push_back('i');
    m.push_back(0);
    for (int r = 0; r < 11; ++r) m.push_back(static_cast<std::uint8_t>(0x11 * (r + i)));
  }
  for (int b : {1, 0, 1}) m.push_back(static_cast<std::uint8_t>(b));  // positions 0, 1
  m.push_back(1);                                                     // last_block 1
  for (int b : {3, 0, 1, 0, 2, 1, 0, 0, 0, 1}) m.push_back(static_cast<std::uint8_t>(b));
  for (int b : {0xB1, 0x81, 0x8C, 0x20, 0x0B, 0x01, 0x00, 0x7F, 0x05})
    m.push_back(static_cast<std::uint8_t>(b));
  for (int b : {0x99, 0x02, 0x7F}) m.push_back(static_cast<std::uint8_t>(b));
  return m;
}

// Everything of a song that a load may change, with the identity of its
// heap objects, so that "unchanged" means nothing was replaced either.
struct song_picture {
  std::string name;
  std::string comment;
  std::uint16_t counts[5];
  std::int16_t card_type;
  std::uint8_t bd_value;
  std::uint16_t tempo;
  std::uint16_t speed;
  std::uint16_t cursor[3];
  std::vector<std::uint16_t> positions;
  std::vector<const void*> objects;
  std::vector<std::string> track_data;
  std::vector<std::string> instrument_data;

  friend bool operator==(const song_picture&, const song_picture&) = default;
};

song_picture picture_of(const song& s, bool with_identity) {
  song_picture p{};
  p.name = s.name;
  p.comment.assign(s.comment_lines, s.comment_bytes);
  p.counts[0] = s.last_block;
  p.counts[1] = s.last_position;
  p.counts[2] = s.last_instrument;
  p.counts[3] = s.last_track;
  p.counts[4] = s.last_left_track;
  p.card_type = s.card_type;
  p.bd_value = s.bd_value;
  p.tempo = s.tempo;
  p.speed = s.speed;
  p.cursor[0] = s.current_position;
  p.cursor[1] = s.current_block;
  p.cursor[2] = s.current_line;
  p.positions.assign(s.positions, s.positions + s.last_position + 1);
  for (std::size_t b = 0; b <= s.last_block; ++b) {
    const block* k = s.blocks[b];
    if (with_identity) p.objects.push_back(k);
    std::string data(1, static_cast<char>(k->last_line));
    for (std::size_t t = 0; t <= s.last_track; ++t) {
      if (with_identity) p.objects.push_back(k->tracks[t]);
      data += std::to_string(k->track_bytes[t]) + ":";
      if (k->tracks[t] != nullptr)
        data.append(reinterpret_cast<const char*>(k->tracks[t]), k->track_bytes[t]);
    }
    p.track_data.push_back(std::move(data));
  }
  for (std::size_t i = 0; i <= s.last_instrument; ++i) {
    const instrument* v = s.instruments[i];
    if (with_identity) p.objects.push_back(v);
    const std::uint8_t images[] = {v->mod_20, v->car_20, v->mod_40, v->car_40, v->mod_60, v->car_60,
                                   v->mod_80, v->car_80, v->c0,     v->mod_e0, v->car_e0};
    p.instrument_data.push_back(std::string(v->name) + std::string(images, images + sizeof images));
  }
  if (with_identity) p.objects.push_back(s.name);
  return p;
}

// Plays the cursor over the whole order list: one advance per line of every
// position brings it back to position 0, line 0.
void walk_song(song& s, const bracket_watch& brackets) {
  s.position_jump(0, 0);
  FUZZ_CHECK(s.current_position == 0 && s.current_line == 0);
  check_cursor(s);
  for (std::uint32_t p = 0; p <= s.last_position; ++p) {
    FUZZ_CHECK(s.current_position == p);
    const std::uint16_t block_number =
        s.positions[p] > s.last_block ? s.last_block : s.positions[p];
    FUZZ_CHECK(s.current_block == block_number);
    for (std::uint32_t line = 0; line <= s.blocks[block_number]->last_line; ++line) {
      FUZZ_CHECK(s.current_line == line);
      check_cursor(s);
      s.advance_line();
      FUZZ_CHECK(brackets.depth == 0);
    }
  }
  FUZZ_CHECK(s.current_position == 0 && s.current_line == 0);
  check_cursor(s);

  for (std::uint16_t b = 0; b <= s.last_block; ++b) {
    s.block_jump(b, 1000);
    FUZZ_CHECK(s.current_block == b && s.current_line == s.blocks[b]->last_line);
    check_cursor(s);
  }
  s.position_jump(1000, 300);
  FUZZ_CHECK(s.current_position == s.last_position);
  check_cursor(s);
  FUZZ_CHECK(brackets.depth == 0);
}

// What `nuvtool info` reads off a song without playing it: its texts as the
// user sees them, the routing of its tracks and the effects it uses.
void check_facts(const song& s) {
  check_terminal_safe_utf8(cp437_to_utf8(s.name));
  for (std::size_t at = 0; at < s.comment_bytes;) {
    const std::string_view line(s.comment_lines + at);
    check_terminal_safe_utf8(cp437_to_utf8(line));
    at += line.size() + 1;
  }
  for (std::size_t i = 1; i <= s.last_instrument; ++i) {
    const std::string text = cp437_to_utf8(s.instruments[i]->name);
    check_terminal_safe_utf8(text);
    FUZZ_CHECK(utf16_to_utf8(utf8_to_utf16(text)) == text);
  }
  for (const track_route& route : route_tracks(s)) {
    FUZZ_CHECK(route.channel >= -1 && route.channel < 18);
    FUZZ_CHECK((route.channel == -1) == (route.side == output_side::not_played));
  }
  FUZZ_CHECK(!describe_card_type(s.card_type).empty());
  int previous = 0;
  for (const effect_use& use : effects_used(s)) {
    FUZZ_CHECK(use.effect >= 1 && use.effect <= 127 && use.uses > 0);
    FUZZ_CHECK(use.effect > previous || (use.effect == 15 && previous == 15));
    previous = use.effect;
    FUZZ_CHECK(!describe_effect(use.effect, use.parameter_kind).empty());
  }
}

std::FILE* regular_file_of(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("fuzz_loader", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) ::close(fd);
  return stream;
}

std::FILE* memory_stream_of(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return nullptr;  // fmemopen refuses an empty buffer
  return ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
}

}  // namespace

void fuzz_loader_one(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> first = first_module();
  const std::vector<std::uint8_t> bytes(data, data + size);

  bracket_watch brackets;
  auto held = std::make_unique<song>(brackets);
  memory_file first_file(first);
  FUZZ_CHECK(held->load_nuv(first_file) == 1);
  const song_picture before = picture_of(*held, true);

  memory_file file(bytes);
  const std::uint16_t loaded = held->load_nuv(file);
  FUZZ_CHECK(loaded == 0 || loaded == 1);
  FUZZ_CHECK(brackets.depth == 0);
  if (loaded == 0) {
    FUZZ_CHECK(picture_of(*held, true) == before);
  } else {
    FUZZ_CHECK(held->current_position == 0 && held->current_line == 0);
    check_song_shape(*held);
  }

  // The same bytes through the stream reader, as rivuvud reads files: from a
  // regular file (an unnamed one in memory), which it reads and seeks with
  // the C library, and from a stream over memory, which has no file
  // descriptor and so takes the reader's path for pipes.
  for (const bool seekable : {true, false}) {
    std::FILE* stream = seekable ? regular_file_of(data, size) : memory_stream_of(data, size);
    if (stream == nullptr) continue;
    bracket_watch fresh_brackets;
    auto fresh = std::make_unique<song>(fresh_brackets);
    stdio_file_reader reader(stream);
    const std::uint16_t fresh_loaded = fresh->load_nuv(reader);
    FUZZ_CHECK(fresh_loaded == loaded);
    if (loaded == 1) FUZZ_CHECK(picture_of(*fresh, false) == picture_of(*held, false));
  }

  if (loaded == 1) {
    check_facts(*held);
    walk_song(*held, brackets);
  }
}

}  // namespace nuv
