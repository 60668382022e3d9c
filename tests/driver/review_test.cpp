// Whole trace runs of small modules that sit on the edges of the player:
// card types that route nothing, tempo 0 and speed 0, odd stereo splits, the
// silent instrument and notes without a table entry, tone portamento from
// below zero, chunks shared by blocks of different lengths, jumps, breaks and
// stops, long events, and the largest modules the format allows. Each
// expected trace is worked out by hand from how the chip ports, the timer
// and the song are driven; the helper below only spells out the port
// protocol of one register write for each card type.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "platform/test/memory_file.h"
#include "song/module_builder.h"
#include "song/song.h"
#include "tool/lib/trace_run.h"

namespace nuv {

namespace {

// The expected text of a trace, built from the port protocol:
//   OPL2 timing (card types 0-2, and negative ones): index, 6 status reads,
//   data, 35 status reads; OPL3 timing (card type 3 and up): index, data, one
//   status read. AdLib at 0x388/0x389 (status 0x388); Sound Blaster first
//   bank 0x220/0x221, second bank 0x222/0x223, status always 0x220.
class expected_trace {
 public:
  explicit expected_trace(int card_type) : card_(card_type) {}

  expected_trace& out(unsigned port, unsigned value) {
    line("out %04x %02x", port, value);
    return *this;
  }
  expected_trace& in(unsigned port, unsigned count) {
    line("in %04x %u", port, count);
    return *this;
  }
  expected_trace& tick(unsigned k) {
    line("tick %u", k);
    return *this;
  }
  expected_trace& timer(unsigned divisor) {
    return out(0x43, 0x3C).out(0x40, divisor & 0xFF).out(0x40, divisor >> 8);
  }
  // One register write that reaches the chip, on the module's card type.
  expected_trace& left(unsigned reg, unsigned value) { return write_on(card_, false, reg, value); }
  expected_trace& right(unsigned reg, unsigned value) { return write_on(card_, true, reg, value); }
  // A frequency pair (A0 + n, B0 + n); a negative value is not sent.
  expected_trace& freq_left(unsigned n, int a0, int b0) {
    if (a0 >= 0) left(0xA0 + n, static_cast<unsigned>(a0));
    if (b0 >= 0) left(0xB0 + n, static_cast<unsigned>(b0));
    return *this;
  }

  // The silencing of the chip for card type `card`: every write forced.
  expected_trace& reset_card(int card) {
    if (card == 0 || card == 1) {
      for (unsigned r = 0xB0; r <= 0xB7; ++r) write_on(card, false, r, 0);
      for (unsigned r = 0x20; r <= 0xF5; ++r) write_on(card, false, r, 0);
      write_on(card, false, 0x08, 0);
      return *this;
    }
    for (unsigned r = 0xB0; r <= 0xB7; ++r) write_on(card, false, r, 0).write_on(card, true, r, 0);
    for (unsigned r = 0x20; r <= 0xF5; ++r) write_on(card, false, r, 0).write_on(card, true, r, 0);
    write_on(card, false, 0x08, 0);
    if (card == 3) write_on(card, true, 0x04, 0).write_on(card, true, 0x05, 0);
    return *this;
  }
  expected_trace& set_up_card(unsigned bd_value) {
    left(0x01, 0x20).left(0xBD, bd_value);
    if (card_ == 3) right(0x05, 0x01);
    return *this;
  }
  // What every run starts with: the timer for the empty song's tempo 130,
  // the reset for its card type 0, and the set-up for the module.
  expected_trace& start(unsigned bd_value) {
    return timer(17045).reset_card(0).set_up_card(bd_value);
  }
  expected_trace& finish() { return reset_card(card_); }

  const std::string& text() const { return text_; }

 private:
  template <typename... values>
  void line(const char* format, values... v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, v...);
    text_ += buffer;
    text_ += '\n';
  }

  expected_trace& write_on(int card, bool second_bank, unsigned reg, unsigned value) {
    if (card == 0) {
      out(0x388, reg).in(0x388, 6).out(0x389, value).in(0x388, 35);
      return *this;
    }
    const unsigned index = second_bank ? 0x222 : 0x220;
    if (card >= 3) {
      out(index, reg).out(index + 1, value).in(0x220, 1);
    } else {
      out(index, reg).in(0x220, 6).out(index + 1, value).in(0x220, 35);
    }
    return *this;
  }

  int card_;
  std::string text_;
};

struct trace_result {
  bool loaded;
  std::string text;
};

trace_result trace_of(const std::vector<std::uint8_t>& module, std::uint64_t ticks) {
  memory_file file(module);
  port_trace_writer writer;
  const bool loaded = run_trace(file, ticks, writer);
  return {loaded, writer.text()};
}

// Line-by-line comparison that names the first line that differs.
void expect_same_trace(const std::string& got, const std::string& want) {
  std::size_t line = 1;
  std::size_t g = 0;
  std::size_t w = 0;
  while (g < got.size() || w < want.size()) {
    const std::size_t g_end = got.find('\n', g);
    const std::size_t w_end = want.find('\n', w);
    const std::string got_line = g < got.size() ? got.substr(g, g_end - g) : "<end>";
    const std::string want_line = w < want.size() ? want.substr(w, w_end - w) : "<end>";
    if (got_line != want_line) {
      ADD_FAILURE() << "trace line " << line << ": got '" << got_line << "', want '" << want_line
                    << "'";
      return;
    }
    g = g_end == std::string::npos ? got.size() : g_end + 1;
    w = w_end == std::string::npos ? want.size() : w_end + 1;
    ++line;
  }
}

// An instrument with a value in every register group and a KSL of 2 on the
// carrier: mod 20 40 60 80 E0, car 20 40 60 80 E0, C0.
const std::vector<std::uint8_t> k_voice = {0x21, 0x15, 0xF2, 0x44, 0x02, 0x01,
                                           0x80, 0xF3, 0x45, 0x01, 0x0B};

// The writes of k_voice to a channel on shadows that hold zero (car 40 is
// 0x80, so every one of the eleven goes out); c0 with the card's side bits.
void voice_writes(expected_trace& t, bool second_bank, unsigned n, unsigned c0) {
  static constexpr unsigned k_mod[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  static constexpr unsigned k_car[9] = {3, 4, 5, 11, 12, 13, 19, 20, 21};
  const unsigned m = k_mod[n];
  const unsigned k = k_car[n];
  const unsigned regs[11] = {0x20 + m, 0x20 + k, 0x40 + m, 0x40 + k, 0x60 + m, 0x60 + k,
                             0x80 + m, 0x80 + k, 0xC0 + n, 0xE0 + m, 0xE0 + k};
  const unsigned values[11] = {0x21, 0x01, 0x15, 0x80, 0xF2, 0xF3, 0x44, 0x45, c0, 0x02, 0x01};
  for (int i = 0; i < 11; ++i) {
    if (second_bank) {
      t.right(regs[i], values[i]);
    } else {
      t.left(regs[i], values[i]);
    }
  }
}

// Card types 4 to 255 load, take the OPL3 timing (their signed value is 3 or
// more), set up the first bank only, play no track (the tempo effect in
// track 0 never acts) and are reset on both banks without the OPL3 registers.
TEST(edge_trace, card_types_above_3_route_nothing_and_time_as_opl3) {
  for (const int card : {4, 128, 255}) {
    SCOPED_TRACE(card);
    module_layout layout;
    layout.card_type = static_cast<std::uint8_t>(card);
    layout.last_track = 1;
    layout.tempo = 100;  // divisor 2982950 / 145 = 20572
    layout.speed = 1;
    layout.bd_value = 0xC0;
    layout.instruments = {{"v", k_voice}};
    layout.blocks = {{1, {1, 2}}};
    layout.chunks = {{0xB1, 0x81, 0x0F, 200, 0x7F}, {0x81, 0x80, 0x0C, 0x00, 0x00}};
    const trace_result run = trace_of(build_module(layout), 6);
    ASSERT_TRUE(run.loaded);

    expected_trace want(card);
    want.start(0xC0).tick(1).timer(20572);
    for (unsigned k = 2; k <= 6; ++k) want.tick(k);
    want.finish();
    expect_same_trace(run.text, want.text());
  }
}

// Tempo 0 is never programmed by the tick (the tick's record of the tempo
// starts at 0); speed 0 moves the cursor on every tick, the first included,
// so line 0 is first heard after the loop.
TEST(edge_trace, tempo_0_and_speed_0) {
  module_layout layout;
  layout.tempo = 0;
  layout.speed = 0;
  layout.instruments = {{"v", k_voice}};
  layout.blocks = {{2, {1}}};
  layout.chunks = {{0x81, 0x01,              // note 1, instrument 1
                    0x0D,                    // note 13
                    0x80, 0x80, 0x0F, 50}};  // tempo 50: divisor 2982950 / 95 = 31399
  const trace_result run = trace_of(build_module(layout), 6);
  ASSERT_TRUE(run.loaded);

  expected_trace want(0);
  want.start(0x00);
  want.tick(1).freq_left(0, 0x57, 0x25);  // line 1: note 13, keyed on
  want.tick(2).timer(31399);              // line 2: the new tempo, at the end of the tick
  want.tick(3).freq_left(0, -1, 0x01);    // line 0: key off at the same F-number,
  voice_writes(want, false, 0, 0x0B);     // the voice,
  want.freq_left(0, -1, 0x21);            // key on at note 1
  want.tick(4).freq_left(0, -1, 0x25);    // line 1
  want.tick(5);                           // line 2: tempo 50 again, nothing to do
  want.tick(6)
      .freq_left(0, -1, 0x01)
      .freq_left(0, -1, 0x21);  // line 0: the voice is on the chip already
  want.finish();
  expect_same_trace(run.text, want.text());
}

// Two OPL2 chips split at track 10 of 18: tracks 0-8 on the first chip,
// tracks 9 and 10 unplayed, tracks 11-17 on channels 9-15 (the second
// chip's channels 0-6). Track 3 is empty in the block and passed over.
TEST(edge_trace, two_chips_split_above_the_first_chip) {
  module_layout layout;
  layout.card_type = 2;
  layout.last_track = 17;
  layout.last_left_track = 10;
  layout.speed = 1;
  std::vector<std::uint16_t> ids;
  std::uint16_t next_id = 1;
  for (std::uint8_t t = 0; t <= 17; ++t) {
    if (t == 3) {
      ids.push_back(0);
      continue;
    }
    ids.push_back(next_id++);
    layout.chunks.push_back({static_cast<std::uint8_t>(t + 1)});  // note t + 1, no instrument
  }
  layout.blocks = {{0, ids}};
  const trace_result run = trace_of(build_module(layout), 1);
  ASSERT_TRUE(run.loaded);

  expected_trace want(2);
  want.start(0x00).tick(1);
  // Notes 1-9 (octave 0): F-numbers 343 363 385 - 432 458 485 514 544.
  want.freq_left(0, 0x57, 0x21).freq_left(1, 0x6B, 0x21).freq_left(2, 0x81, 0x21);
  want.freq_left(4, 0xB0, 0x21).freq_left(5, 0xCA, 0x21).freq_left(6, 0xE5, 0x21);
  want.freq_left(7, 0x02, 0x22).freq_left(8, 0x20, 0x22);
  // Notes 12-18 on the second chip: 647 at octave 0, then 343 ... 458 at octave 1.
  const unsigned a0[7] = {0x87, 0x57, 0x6B, 0x81, 0x98, 0xB0, 0xCA};
  const unsigned b0[7] = {0x22, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25};
  for (unsigned n = 0; n < 7; ++n) want.right(0xA0 + n, a0[n]).right(0xB0 + n, b0[n]);
  want.timer(17045).finish();
  expect_same_trace(run.text, want.text());
}

// OPL3 output sides follow the channel against last_left_track: bit 4
// (left) up to it, bit 5 (right) above it; channels 9 and 12 are the second
// bank's channels 0 and 3.
TEST(edge_trace, opl3_output_side_by_channel) {
  struct side_case {
    std::uint8_t last_left_track;
    unsigned c0[3];  // channels 0, 9, 12
  };
  const side_case cases[] = {
      {0, {0x1B, 0x2B, 0x2B}},
      {9, {0x1B, 0x1B, 0x2B}},
      {12, {0x1B, 0x1B, 0x1B}},
      {255, {0x1B, 0x1B, 0x1B}},
  };
  for (const side_case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.last_left_track));
    module_layout layout;
    layout.card_type = 3;
    layout.last_track = 12;
    layout.last_left_track = c.last_left_track;
    layout.instruments = {{"v", k_voice}};
    std::vector<std::uint16_t> ids(13, 0);
    ids[0] = 1;
    ids[9] = 2;
    ids[12] = 3;
    layout.blocks = {{0, ids}};
    layout.chunks = {{0xB1, 0x01}, {0xB1, 0x01}, {0xB1, 0x01}};  // note 49, instrument 1
    const trace_result run = trace_of(build_module(layout), 1);
    ASSERT_TRUE(run.loaded);

    expected_trace want(3);
    want.start(0x00).tick(1);
    // Note 49: F-number 343 at block 4; key off (0x11), voice, key on (0x31).
    want.freq_left(0, 0x57, 0x11);
    voice_writes(want, false, 0, c.c0[0]);
    want.freq_left(0, -1, 0x31);
    for (const unsigned n : {0u, 3u}) {
      want.right(0xA0 + n, 0x57).right(0xB0 + n, 0x11);
      voice_writes(want, true, n, c.c0[n == 0 ? 1 : 2]);
      want.right(0xB0 + n, 0x31);
    }
    want.timer(17045).finish();
    expect_same_trace(run.text, want.text());
  }
}

// An instrument number above last_instrument loads the silent instrument
// 0 (its c0 is 0, so with the zeroed shadows only its nonzero images go
// out); notes 97-126 have F-number 0 at block 0; the same note again on the
// same state sends nothing.
TEST(edge_trace, silent_instrument_and_notes_without_a_table_entry) {
  module_layout layout;
  layout.card_type = 1;
  layout.speed = 1;
  layout.instruments = {{"v", k_voice}};
  layout.blocks = {{1, {1}}};
  layout.chunks = {{0x80 | 100, 5,    // note 100, instrument 5 of 1
                    0x80 | 126, 0}};  // note 126, no instrument change
  const trace_result run = trace_of(build_module(layout), 3);
  ASSERT_TRUE(run.loaded);

  expected_trace want(1);
  want.start(0x00).tick(1);
  // The key-off of the retrigger finds A0 0 and B0 0 on the chip already.
  want.left(0x20, 0x01).left(0x23, 0x01).left(0x40, 0x10);
  want.left(0x60, 0xFF).left(0x63, 0xFF).left(0x80, 0xFF).left(0x83, 0xFF);
  want.freq_left(0, -1, 0x20);
  want.timer(17045);
  want.tick(2);
  want.tick(3).freq_left(0, -1, 0x00).freq_left(0, -1, 0x20);
  want.finish();
  expect_same_trace(run.text, want.text());
}

// Slid far below zero, a tone portamento compares signed: it climbs back up
// (sent as the lowest pitch until it is in range again), lands on its
// target and stays. Parameter bytes with bit 7 set end the event as any.
TEST(edge_trace, tone_portamento_from_below_zero_lands_on_its_target) {
  module_layout layout;
  layout.speed = 1;
  layout.blocks = {{7, {1}}};
  layout.chunks = {{
      0x01,                                // note 1: F-number 343, block 0 (linear 343)
      0x80, 0x80, 0x82, 0xFF, 0x02, 0xFF,  // slide down 255 twice: linear -167
      0x8D, 0x80, 0x03, 0xFF,              // target note 13 (linear 686), speed 255: -167 -> 88
      0x80, 0x80, 0x03, 0x00,              // 88 -> 343 (offset 0 again)
      0x80, 0x80, 0x03, 0x00,              // 343 -> 598
      0x80, 0x80, 0x03, 0x00,              // 598 -> 686, landed
      0x80, 0x80, 0x03, 0x00,              // stays
      0x0D,                                // note 13: F-number 343, block 1
  }};
  const trace_result run = trace_of(build_module(layout), 8);
  ASSERT_TRUE(run.loaded);

  expected_trace want(0);
  want.start(0x00);
  want.tick(1).freq_left(0, 0x57, 0x21).timer(17045);
  want.tick(2).tick(3).tick(4);           // all sent as 343 at block 0, the values on the chip
  want.tick(5).freq_left(0, 0x56, 0x22);  // 598 = 0x256
  want.tick(6).freq_left(0, 0xAE, -1);    // 686 = 0x2AE
  want.tick(7);
  want.tick(8).freq_left(0, 0x57, 0x25);
  want.finish();
  expect_same_trace(run.text, want.text());
}

// Chunk 1 is named by block 0 (4 lines) and block 1 (2 lines): the higher
// block sizes it, so block 0's track 0 falls silent after two lines. The
// order list names block 7 of 2, which plays block 1.
TEST(edge_trace, a_chunk_shorter_than_a_block_and_an_order_entry_above_the_last_block) {
  module_layout layout;
  layout.last_track = 1;
  layout.speed = 1;
  layout.positions = {0, 7};
  layout.blocks = {{3, {1, 2}}, {1, {1, 3}}};
  layout.chunks = {{0x01, 0x02}, {0x0D, 0x0E, 0x0F, 0x10}, {0x19, 0x1A}};
  const trace_result run = trace_of(build_module(layout), 8);
  ASSERT_TRUE(run.loaded);

  expected_trace want(0);
  want.start(0x00);
  want.tick(1).freq_left(0, 0x57, 0x21).freq_left(1, 0x57, 0x25).timer(17045);
  want.tick(2).freq_left(0, 0x6B, -1).freq_left(1, 0x6B, -1);
  want.tick(3).freq_left(1, 0x81, -1);  // track 0 has no line 2
  want.tick(4).freq_left(1, 0x98, -1);
  want.tick(5).freq_left(0, 0x57, -1).freq_left(1, 0x57, 0x29);  // block 1: notes 1 and 25
  want.tick(6).freq_left(0, 0x6B, -1).freq_left(1, 0x6B, -1);
  want.tick(7).freq_left(0, 0x57, -1).freq_left(1, 0x57, 0x25);  // back to position 0
  want.tick(8).freq_left(0, 0x6B, -1).freq_left(1, 0x6B, -1);
  want.finish();
  expect_same_trace(run.text, want.text());
}

// A position jump in track 0 and a break in track 1 of the same line: the
// break, written later, wins (position 1, block 1, rather than position 3,
// block 0). A stop in track 0 still lets track 1 play in that tick; after it
// the ticks do nothing and the chip keeps its notes until the reset.
TEST(edge_trace, jump_break_and_stop) {
  module_layout layout;
  layout.last_track = 1;
  layout.speed = 2;
  layout.positions = {0, 1, 0, 0};
  layout.blocks = {{1, {1, 2}}, {1, {3, 4}}};
  layout.chunks = {
      {0x80, 0x80, 0x0B, 0x03, 0x01},  // jump to position 3; note 1
      {0x80, 0x80, 0x0F, 0x00, 0x02},  // break; note 2
      {0x0D, 0x80, 0x80, 0x0F, 0xFF},  // note 13; stop
      {0x0E, 0x0F},                    // note 14; note 15
  };
  const trace_result run = trace_of(build_module(layout), 7);
  ASSERT_TRUE(run.loaded);

  expected_trace want(0);
  want.start(0x00);
  want.tick(1).timer(17045);
  want.tick(2);
  want.tick(3).freq_left(0, 0x57, 0x25).freq_left(1, 0x6B, 0x25);
  want.tick(4);
  want.tick(5).freq_left(1, 0x81, -1);
  want.tick(6).tick(7);
  want.finish();
  expect_same_trace(run.text, want.text());
}

// One event with a new note, an instrument and six effect pairs: key off,
// voice, the volume writes in pair order, then one frequency write with the
// pitch the effects made. On the second tick only the every-tick effects act.
TEST(edge_trace, a_long_event_writes_in_its_order) {
  module_layout layout;
  layout.speed = 2;
  layout.instruments = {{"v", k_voice}};
  layout.blocks = {{0, {1}}};
  layout.chunks = {{0x80 | 49, 0x81,  // note 49, instrument 1
                    0x8C,
                    0x3F,  // volume 63: attenuation 0, KSL bits kept (0x80, on the chip already)
                    0x8D, 0x05,    // 5 quieter
                    0x8D, 0x05,    // 5 quieter
                    0x81, 0x10,    // slide up 16: one step at block 4
                    0x80, 0x00,    // nothing
                    0x04, 0x22}};  // vibrato step 2, depth 8: falls first
  const trace_result run = trace_of(build_module(layout), 3);
  ASSERT_TRUE(run.loaded);

  expected_trace want(0);
  want.start(0x00);
  want.tick(1).freq_left(0, 0x57, 0x11);
  voice_writes(want, false, 0, 0x0B);
  want.left(0x43, 0x85).left(0x43, 0x8A);
  want.freq_left(0, 0xAC, 0x2E);  // 343 + 1 - 2 = 342: 684 at block 3
  want.timer(17045);
  want.tick(2).left(0x43, 0x8F).left(0x43, 0x94).freq_left(0, 0xAA, -1);  // 343 + 2 - 4: 682
  // The line again: the offsets start over, the voice's carrier level is
  // sent back, and the vibrato, still falling, starts at -2.
  want.tick(3).freq_left(0, 0x57, 0x11).left(0x43, 0x80).left(0x43, 0x85).left(0x43, 0x8A);
  want.freq_left(0, 0xAC, 0x2E);
  want.finish();
  expect_same_trace(run.text, want.text());
}

// A file that is not a module ends the trace after the timer and the first
// reset, and reports it.
TEST(edge_trace, not_a_module_stops_after_the_first_reset) {
  std::vector<std::uint8_t> module = example_module();
  module[7] = 0x01;
  const trace_result run = trace_of(module, 5);
  EXPECT_FALSE(run.loaded);
  expected_trace want(0);
  want.timer(17045).reset_card(0);
  expect_same_trace(run.text, want.text());
}

// Everything at the format's limits is a valid module: a 50-character name,
// 784 comment bytes, 35 instruments with 30-character names, 100 positions,
// 100 blocks of 256 lines on 18 tracks with 1800 chunks (the most there can
// be, as every id up to the largest must be named), chunks far past offset
// 65535, parameter bytes with bit 7 set, card type 200 and trailing bytes.
TEST(edge_load, a_module_at_every_limit_loads_and_plays) {
  module_layout layout;
  layout.name = std::string(50, 'N');
  layout.comment = std::vector<std::string>(14, std::string(55, 'c'));  // 14 x 56 = 784 bytes
  layout.card_type = 200;
  layout.last_track = 17;
  layout.last_left_track = 17;
  for (int i = 0; i < 35; ++i) layout.instruments.push_back({std::string(30, 'i'), k_voice});
  layout.positions.clear();
  for (std::uint8_t p = 0; p < 100; ++p)
    layout.positions.push_back(static_cast<std::uint8_t>(99 - p));
  std::uint16_t next_id = 1;
  for (int b = 0; b < 100; ++b) {
    std::vector<std::uint16_t> ids;
    for (int t = 0; t < 18; ++t) ids.push_back(next_id++);
    layout.blocks.push_back({255, ids});
  }
  for (int k = 1; k < next_id; ++k) {
    std::vector<std::uint8_t> chunk = repeat_event({0x30}, 255);
    chunk.insert(chunk.end(), {0xB0, 0xA3, 0x81, 0xFF, 0x8C, 0x80, 0x0D, 0xFF});  // last event
    layout.chunks.push_back(chunk);
  }
  std::vector<std::uint8_t> module = build_module(layout);
  module.insert(module.end(), {0xDE, 0xAD, 0xBE, 0xEF});

  no_cursor_events no_driver;
  song tune(no_driver);
  memory_file file(module);
  ASSERT_EQ(tune.load_nuv(file), 1);
  EXPECT_EQ(file.furthest_read(), module.size() - 4);  // the trailing bytes are never read
  EXPECT_EQ(std::string(tune.name), layout.name);
  EXPECT_EQ(tune.comment_bytes, 784);
  EXPECT_EQ(tune.last_instrument, 35);
  EXPECT_EQ(std::string(tune.instruments[35]->name), std::string(30, 'i'));
  EXPECT_EQ(tune.last_position, 99);
  EXPECT_EQ(tune.positions[0], 99);
  EXPECT_EQ(tune.last_block, 99);
  EXPECT_EQ(tune.card_type, 200);
  EXPECT_EQ(tune.blocks[99]->last_line, 255);
  EXPECT_EQ(tune.blocks[99]->track_bytes[17], 255u + 8u);
  EXPECT_EQ(tune.blocks[99]->tracks[17][255], 0xB0);
  // The cursor stands on position 0, which plays block 99.
  EXPECT_EQ(tune.current_block, 99);
  EXPECT_EQ(tune.track_cursors[17], tune.blocks[99]->tracks[17]);

  const trace_result run = trace_of(module, 3);
  ASSERT_TRUE(run.loaded);
  expected_trace want(200);
  want.start(0x00).tick(1).timer(17045).tick(2).tick(3).finish();
  expect_same_trace(run.text, want.text());
}

}  // namespace

}  // namespace nuv
