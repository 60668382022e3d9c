// The score compiler: the bytes it writes for events and whole modules, how it
// shares and sizes parts, and the errors it reports for bad scores.
#include "score_compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nuv {

namespace {

using bytes = std::vector<std::uint8_t>;

nuv_score::compile_result compile(const std::string& text) {
  return nuv_score::compile_score(text);
}

// Joins the errors into one text for failure messages, so that a failing test shows what the
// compiler complained about.
std::string all_errors(const nuv_score::compile_result& r) {
  std::string s;
  for (const auto& e : r.errors) s += nuv_score::format_diagnostic("s", "error", e) + "\n";
  return s;
}

// One track, one instrument, one block playing one part: the part's chunk is
// everything from offset 48 on (magic and zero byte 8, empty name 1, comment
// 14, header 7, instrument 12, order list 2, block count 1, block 3).
constexpr std::size_t k_single_chunk_offset = 48;

// Wraps the given lines in a complete score. The part text needs no newline at its end, as one is
// added before 'end'. The instrument has no name, and the part is called p and sits on track 0;
// changing the names, the track count or the order list would move the chunk away from offset 48.
std::string single_part_score(const std::string& part_lines, int block_lines) {
  return "tracks 1\n"
         "instrument 1\n"
         "  mod 20=1 40=2 60=3 80=4 e0=5\n"
         "  car 20=6 40=7 60=8 80=9 e0=10\n"
         "  c0 11\n"
         "end\n"
         "part p\n" +
         part_lines +
         "\nend\n"
         "block b " +
         std::to_string(block_lines) +
         "\n  0 p\nend\n"
         "order b\n";
}

// Compiles the wrapped part and returns its encoded lines alone. A failed compile is recorded as a
// test failure, but the function goes on, so the length check is needed: without it, an empty
// module would give an iterator past its end.
bytes chunk_of(const std::string& part_lines, int block_lines) {
  const auto r = compile(single_part_score(part_lines, block_lines));
  EXPECT_TRUE(r.ok()) << part_lines << "\n" << all_errors(r);
  if (r.module.size() < k_single_chunk_offset) return {};
  return bytes(r.module.begin() + static_cast<std::ptrdiff_t>(k_single_chunk_offset),
               r.module.end());
}

// One line of a part and the bytes it must become.
struct encoding_case {
  const char* line;
  bytes expected;
};

// The first byte holds the note as 12 * octave + semitone + 1: C-4 is 48 + 0 + 1 = 49 = 0x31, and
// B-7 is 84 + 11 + 1 = 96 = 0x60. Zero means no note and 0x7F is 'off'. Its top bit says that an
// instrument byte follows, and that byte's top bit says that effects follow. Parts left unused at
// the end are not written, which makes the form the shortest.
TEST(score_events, each_line_is_encoded_in_its_shortest_form) {
  // Effects are pairs of number and value, and the number's top bit says that another pair
  // follows. So 'C-4 01 porta=64 vol=40' becomes 0xB1, 0x81, then 0x83 0x40 with the bit set, then
  // 0x0C 0x28 without it. Sharps and flats may cross an octave: B#3 is C-4, and Cb4 is one below
  // it, 0x30. A volume slide puts an upward step in the high four bits and a downward one in the
  // low four.
  const encoding_case cases[] = {
      {"---", {0x00}},
      {"C-0", {0x01}},
      {"C-4", {0x31}},
      {"A-4", {0x3A}},
      {"B-7", {0x60}},
      {"C#4", {0x32}},
      {"Db4", {0x32}},
      {"B#3", {0x31}},
      {"Cb4", {0x30}},
      {"off", {0x7F}},
      {"C-4 ..", {0x31}},
      {"C-4 01", {0xB1, 0x01}},
      {"--- 1", {0x80, 0x01}},
      {"off 01", {0xFF, 0x01}},
      {"--- vib=0x22", {0x80, 0x80, 0x04, 0x22}},
      {"C-4 01 porta=64 vol=40", {0xB1, 0x81, 0x83, 0x40, 0x0C, 0x28}},
      {"C-4 .. up=1 down=2 porta=0", {0xB1, 0x80, 0x81, 0x01, 0x82, 0x02, 0x03, 0x00}},
      {"--- up=255", {0x80, 0x80, 0x01, 0xFF}},
      {"--- down=0x10", {0x80, 0x80, 0x02, 0x10}},
      {"--- speed=3", {0x80, 0x80, 0x09, 0x03}},
      {"--- jump=0", {0x80, 0x80, 0x0B, 0x00}},
      {"--- vol=0", {0x80, 0x80, 0x0C, 0x00}},
      {"--- vol=63", {0x80, 0x80, 0x0C, 0x3F}},
      {"--- vslide=+3", {0x80, 0x80, 0x0D, 0x30}},
      {"--- vslide=-5", {0x80, 0x80, 0x0D, 0x05}},
      {"--- vslide=0x35", {0x80, 0x80, 0x0D, 0x35}},
      {"--- tempo=200", {0x80, 0x80, 0x0F, 0xC8}},
      {"--- break", {0x80, 0x80, 0x0F, 0x00}},
      {"--- stop", {0x80, 0x80, 0x0F, 0xFF}},
      {"--- fx0=0", {0x80, 0x80, 0x00, 0x00}},  // the player's own blank event
      {"--- fx127=0x80", {0x80, 0x80, 0x7F, 0x80}},
      {"G#3 01 vol=10 # a comment", {0xAD, 0x81, 0x0C, 0x0A}},
  };
  // Each case compiles into a block of one line, so no padding byte can hide a wrong length.
  for (const encoding_case& c : cases) {
    EXPECT_EQ(chunk_of(c.line, 1), c.expected) << c.line;
  }
}

TEST(score_events, separators_repeats_and_padding_fill_the_block_line_by_line) {
  EXPECT_EQ(chunk_of("C-4 01 | off", 2), (bytes{0xB1, 0x01, 0x7F}));
  // The separator needs no spaces around it.
  EXPECT_EQ(chunk_of("C-4|off", 2), (bytes{0x31, 0x7F}));
  // The count repeats the whole line with its effect, so four bytes written three times give
  // twelve.
  EXPECT_EQ(chunk_of("--- vol=9 *3", 3),
            (bytes{0x80, 0x80, 0x0C, 0x09, 0x80, 0x80, 0x0C, 0x09, 0x80, 0x80, 0x0C, 0x09}));
  // Here the count belongs to the piece after the separator only: E-4 is written once, the empty
  // line twice, and the next source line carries on as the fourth line.
  EXPECT_EQ(chunk_of("E-4 | --- *2\nF-4", 4), (bytes{0x35, 0x00, 0x00, 0x36}));
  // A part shorter than its block ends in empty lines.
  EXPECT_EQ(chunk_of("C-4", 4), (bytes{0x31, 0x00, 0x00, 0x00}));
  // 256 lines is the most a block and a part hold.
  EXPECT_EQ(chunk_of("--- *200\n--- *56", 256).size(), 256u);
}

// The module of the format's worked example: one track, one instrument with
// default register values, one block of two lines.
TEST(score_module, reproduces_the_52_byte_example_module) {
  // Settings that match the defaults are written out here as well, so this module does not depend
  // on them.
  const auto r = compile(R"(name "A"
tracks 1
card 0
last_left_track 0
tempo 130
speed 6
instrument 1
  mod 20=0x01 40=0x10 60=0xF0 80=0x77 e0=0x00
  car 20=0x01 40=0x00 60=0xF0 80=0x77 e0=0x00
  c0 0x00
end
part p
  C-4 01
  off
end
block b 2
  0 p
end
order b
)");
  ASSERT_TRUE(r.ok()) << all_errors(r);
  // Several sizes are stored as the last index and not as a count: track 0 is the last of one
  // track, position 0 the last of one position, and the block's 0x01 is the last of two lines. The
  // instrument count is a plain 1. Part ids take two bytes with the high byte first. The sum is 8
  // + 2 + 14 + 7 + 12 + 2 + 4 + 3 = 52.
  const bytes expected = {
      'N',  'U',  'V',  '-',  'J',  'E',  'X',  0x00,  // magic, zero byte
      'A',  0x00,                                      // name
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,                                                                 // 14 comment lines
      0x00, 0x00, 0x82, 0x06, 0x00, 0x00, 0x01,                                // header
      0x00, 0x01, 0x10, 0xF0, 0x77, 0x00, 0x01, 0x00, 0xF0, 0x77, 0x00, 0x00,  // instrument 1
      0x00, 0x00,                                                              // order list
      0x00, 0x01, 0x00, 0x01,  // block 0: 2 lines, id 1
      0xB1, 0x01, 0x7F};       // chunk 1
  EXPECT_EQ(r.module, expected);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(score_module, reads_crlf_line_ends_and_a_byte_order_mark_like_plain_text) {
  const std::string plain = single_part_score("C-4 01 | off", 2);
  // Starts with the three bytes of the UTF-8 byte order mark, which the compiler must skip, or the
  // first statement would not be recognised.
  std::string windows = "\xEF\xBB\xBF";
  // Turns each line feed into a carriage return and line feed, and copies other characters
  // unchanged.
  for (char c : plain) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const auto a = compile(plain);
  const auto b = compile(windows);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok()) << all_errors(b);
  // Compares with the plain compile instead of fixed bytes, so only the handling of line ends and
  // the mark is tested.
  EXPECT_EQ(a.module, b.module);
}

// Tempo and speed are left out on purpose and must come out as 130 and 6. The score also starts
// with an empty line, gives an empty comment, escapes a quote and a backslash, and plays one block
// at two positions.
TEST(score_module, writes_settings_comments_and_defaults) {
  const auto r = compile(R"(
name "Song"
comment "one"
comment ""
comment "three \"q\" \\"
card 3
tracks 2
last_left_track 1
bd 0xC0
part p
  C-4
end
block b 1
  1 p
end
order b b
)");
  ASSERT_TRUE(r.ok()) << all_errors(r);
  // The length of 17 must be given because the text holds zero bytes; without it the string would
  // stop after 'one'. It counts 'one' and its end, the empty comment's end, and eleven characters
  // with theirs: 4 + 1 + 12. Eleven more zero bytes stand for the unused comment lines and bring
  // the total to 14.
  const std::string comment = std::string("one\0\0three \"q\" \\\0", 17) + std::string(11, '\0');
  bytes expected = {'N', 'U', 'V', '-', 'J', 'E', 'X', 0, 'S', 'o', 'n', 'g', 0};
  expected.insert(expected.end(), comment.begin(), comment.end());
  // bd, last track, tempo and speed by default, card, last left track, no instruments
  expected.insert(expected.end(), {0xC0, 0x01, 130, 6, 0x03, 0x01, 0x00});
  expected.insert(expected.end(), {0x01, 0x00, 0x00});  // two positions, both block 0
  // The leading zeros are the last block and its last line. Then come the ids of the two tracks: 0
  // means that nothing plays there, so real parts are numbered from 1.
  expected.insert(expected.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x01});  // track 0 silent
  expected.push_back(0x31);
  EXPECT_EQ(r.module, expected);
}

// Three parts over two blocks: ids follow first use, a part that several
// tracks and blocks play is stored once, sized by the last block that plays it.
TEST(score_module, shares_parts_and_sizes_them_by_the_last_block_that_plays_them) {
  // Block b names track 1 before track 0, yet its ids are stored by track number. Part 'shared'
  // has two lines and fits block a exactly, but block b plays it last and has three lines, so its
  // single stored copy gets one empty line.
  const auto r = compile(R"(
tracks 3
part late   # defined first, but first played by block b
  D-4
end
part shared
  C-4 | E-4
end
block a 2
  0 shared
  2 shared
end
block b 3
  1 late
  0 shared
end
order a b
)");
  ASSERT_TRUE(r.ok()) << all_errors(r);
  const bytes tail = {0x01,                                      // last block 1
                      0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // block a: 2 lines, ids 1, 0, 1
                      0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00,  // block b: 3 lines, ids 1, 2, 0
                      0x31, 0x35, 0x00,   // chunk 1 'shared': 3 lines, as block b
                      0x33, 0x00, 0x00};  // chunk 2 'late'
  // Guards the subtraction below: a module shorter than the tail would put the iterator before its
  // beginning.
  ASSERT_GE(r.module.size(), tail.size());
  // Only the end of the module is compared; the settings in front of it are covered by the tests
  // above.
  EXPECT_EQ(bytes(r.module.end() - static_cast<std::ptrdiff_t>(tail.size()), r.module.end()), tail);
}

// Parts and blocks are treated differently: an unplayed part is dropped, while an unplayed block
// is kept. A part counts as played when a block names it, whether or not that block is in the
// order list.
TEST(score_module, leaves_out_unplayed_parts_and_warns_about_unplayed_blocks) {
  const auto r = compile(R"(tracks 1
part unused
  C-4
end
part used
  D-4
end
block played 1
  0 used
end
block spare 1
  0 used
end
order played
)");
  ASSERT_TRUE(r.ok()) << all_errors(r);
  // Has to stop the test on a wrong count, as the lines below index both warnings.
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0].line, 2);
  EXPECT_EQ(r.warnings[0].message,
            "part 'unused' is not played by any block; it is left out of the module");
  EXPECT_EQ(r.warnings[1].line, 11);
  EXPECT_EQ(r.warnings[1].message,
            "block 'spare' is not in the order list; it is stored but never played");
  // One chunk (id 1, 'used') at the end; 'unused' appears nowhere.
  EXPECT_EQ(r.module.back(), 0x33);
  // Block 'spare' is the last block stored and has one track, so the low byte of its part id lies
  // directly before the one-byte chunk.
  EXPECT_EQ(r.module[r.module.size() - 2], 0x01);  // block 'spare' names id 1 too
}

// These scores still compile, because the extra tracks are a warning and not an error. With ten
// tracks, only track 9 is beyond the limit, which also checks the wording for a single track.
TEST(score_module, warns_about_tracks_the_card_type_never_plays) {
  const auto opl2 =
      compile("card 1\ntracks 10\npart p\n C-4\nend\nblock b 1\n 0 p\nend\norder b\n");
  ASSERT_TRUE(opl2.ok());
  ASSERT_EQ(opl2.warnings.size(), 1u);
  EXPECT_EQ(opl2.warnings[0].message,
            "card types 0 and 1 play tracks 0 to 8 only; track 9 stays silent");
  // With last_left_track 3 the right side starts at track 4, and nine tracks from there end at 12.
  // Of the 18 tracks, 13 to 17 are left over.
  const auto dual = compile(
      "card 2\ntracks 18\nlast_left_track 3\npart p\n C-4\nend\nblock b 1\n 0 p\nend\norder b\n");
  ASSERT_TRUE(dual.ok());
  ASSERT_EQ(dual.warnings.size(), 1u);
  EXPECT_EQ(dual.warnings[0].message,
            "card type 2 plays at most 9 right tracks (4 to 12); tracks 13 to 17 stay silent");
  // The same 18 tracks on card type 3 give no warning.
  const auto opl3 =
      compile("card 3\ntracks 18\npart p\n C-4\nend\nblock b 1\n 0 p\nend\norder b\n");
  EXPECT_TRUE(opl3.ok());
  EXPECT_TRUE(opl3.warnings.empty());
}

// A percussive instrument (carrier without the sustain bit) struck again on
// an OPL3 channel that is still keyed on may not be heard when fewer than
// seven registers change between the key-off and the key-on; a sustaining
// one, a note after 'off', a portamento target, a part's first line, an
// instrument that changes enough registers and the OPL2 cards are fine.
TEST(score_module, warns_about_percussive_notes_that_cannot_attack_again) {
  // Pluck and organ differ only in the carrier's register 20: 0x21 has the sustain bit 0x20 set
  // and 0x01 has not. Bell differs from pluck in all five modulator registers and in the carrier's
  // 20 and 40, exactly seven in all. Changing any of these values can move a case across the
  // limit.
  const std::string instruments =
      "tracks 1\n"
      "instrument 1 \"pluck\"\n mod 20=1 40=1 60=1 80=1 e0=0\n car 20=0x01 40=1 60=1 80=1 e0=0\n"
      " c0 0\nend\n"
      "instrument 2 \"organ\"\n mod 20=1 40=1 60=1 80=1 e0=0\n car 20=0x21 40=1 60=1 80=1 e0=0\n"
      " c0 0\nend\n"
      "instrument 3 \"bell\"\n mod 20=2 40=2 60=2 80=2 e0=1\n car 20=0x02 40=2 60=1 80=1 e0=0\n"
      " c0 0\nend\n";
  auto score = [&](int card, const std::string& part) {
    return "card " + std::to_string(card) + "\n" + instruments + "part p\n" + part +
           "\nend\nblock b 8\n 0 p\nend\norder b\n";
  };
  // C-4 is still sounding through the empty line when D-4 strikes, and D-4 is when E-4 strikes:
  // two faults. F-4 comes after 'off' and is not one.
  const auto struck = compile(score(3, " C-4 01 | --- | D-4 01 | E-4 01 | off | F-4 01"));
  ASSERT_TRUE(struck.ok()) << all_errors(struck);
  // Both faults are in the same part, so they give one warning, at the line of the first, with the
  // other counted at the end of the message.
  ASSERT_EQ(struck.warnings.size(), 1u);
  EXPECT_EQ(struck.warnings[0].line, 19);
  EXPECT_EQ(struck.warnings[0].message,
            "no new attack: this note follows a sounding note on its track, and on the OPL3 the "
            "key off that the player sends in the same tick can reach the chip in the same sample "
            "as the key on (fewer than 7 of the instrument's registers change between them), so "
            "the percussive instrument may not be struck again; key the track off ('off') on an "
            "earlier line (1 more in part 'p')");
  // Each case avoids the warning for a different reason, so a rule that became too strict fails on
  // the case that names it. The last two play notes that would be warned about on card type 3 and
  // change only the card.
  const std::pair<int, const char*> fine[] = {
      {3, " C-4 01 | off | D-4 01 | --- | off | E-4 01"},
      {3, " C-4 02 | D-4 02 | off | E-4 01"},  // organ to organ; then the pluck
      {3, " C-4 01 | D-4 porta=10 | E-4"},     // a target; a legato step
      {3, " C-4 01 | --- *7"},
      {3, " C-4 01 | D-4 03 | E-4 01"},  // pluck and bell differ in 7 registers
      {0, " C-4 01 | D-4 01 | E-4 01"},  // 41 reads a write on the OPL2
      {2, " C-4 01 | D-4 01 | E-4 01"},
  };
  for (const auto& [card, part] : fine) {
    const auto r = compile(score(card, part));
    EXPECT_TRUE(r.ok()) << part;
    EXPECT_TRUE(r.warnings.empty()) << "card " << card << ":" << part;
  }
}

struct error_case {
  const char* name;
  std::string score;
  int line;
  std::string message;
};

// Scores with exactly one fault; each must give exactly that error and no
// module.
TEST(score_errors, name_the_line_and_what_is_wrong) {
  // Seven valid lines that complete a score once a track count is given. Cases put their fault in
  // front of it, so the fault's line number does not depend on the tail.
  const std::string ok_tail = "part p\n C-4\nend\nblock b 1\n 0 p\nend\norder b\n";
  // Five lines: the opening, the two operators, c0 and 'end'. Some cases cut it up by position:
  // one replaces the first line, and another removes the last four characters, 'end' and its
  // newline, to add a second c0.
  const std::string ins =
      "instrument 1 \"x\"\n mod 20=1 40=1 60=1 80=1 e0=1\n car 20=1 40=1 60=1 80=1 e0=1\n c0 "
      "0\nend\n";
  // The expected line is where the fault can be mended, which is not always where it is noticed: a
  // part without 'end' is reported at its opening line. Limits are tested just past the edge, such
  // as 19 tracks, 51 characters or volume 64. The long comments need 701 + 81 bytes plus 12 for
  // the other lines, 794 in all, which is over 784; the first alone would fit, so the error is at
  // the second.
  const error_case cases[] = {
      {"track count", "tracks 19\n" + ok_tail, 1, "tracks must be 1 to 18, not 19"},
      {"no track count", ok_tail, 0,
       "no 'tracks' statement: say how many tracks the song has (1 to 18)"},
      {"setting twice", "tracks 1\ntempo 100\ntempo 90\n" + ok_tail, 3,
       "'tempo' is already given at line 2"},
      {"setting not a number", "tracks 1\nspeed fast\n" + ok_tail, 2,
       "speed must be a number, not 'fast'"},
      {"card type", "tracks 1\ncard 4\n" + ok_tail, 2, "card must be 0 to 3, not 4"},
      {"unknown statement", "tracks 1\nvolume 3\n" + ok_tail, 2,
       "unknown statement 'volume' (expected name, comment, card, tracks, last_left_track, bd, "
       "tempo, speed, instrument, part, block or order)"},
      {"long name", "tracks 1\nname \"" + std::string(51, 'n') + "\"\n" + ok_tail, 2,
       "the song name is 51 characters long; at most 50 fit"},
      {"control character", "tracks 1\nname \"a\tb\"\n" + ok_tail, 2,
       "the song name may hold printable ASCII characters only"},
      {"open string", "tracks 1\nname \"abc\n" + ok_tail, 2, "string has no closing quote"},
      {"fifteen comments",
       [] {
         std::string s = "tracks 1\n";
         for (int i = 0; i < 15; ++i) s += "comment \"c\"\n";
         return s;
       }() +
           ok_tail,
       16, "a module holds 14 comment lines; this is the 15th"},
      {"comment bytes",
       "tracks 1\ncomment \"" + std::string(700, 'c') + "\"\ncomment \"" + std::string(80, 'c') +
           "\"\n" + ok_tail,
       3,
       "the comment lines are too long: all 14 lines with their end bytes must fit into 784 "
       "bytes"},
      {"instrument numbering", "tracks 1\ninstrument 2" + ins.substr(ins.find('\n')) + ok_tail, 2,
       "instruments are numbered 1, 2, 3 ... in order; this one must be number 1, not 2"},
      {"missing register",
       "tracks 1\ninstrument 1\n mod 20=1 40=1 60=1 80=1 e0=1\n car 20=1 40=1 80=1 e0=1\n c0 0\n"
       "end\n" +
           ok_tail,
       2, "instrument 1 gives no value for car 60"},
      {"register twice", "tracks 1\n" + ins.substr(0, ins.size() - 4) + " c0 1\nend\n" + ok_tail, 6,
       "register 0xC0 is given twice"},
      {"register value",
       "tracks 1\ninstrument 1\n mod 20=1 40=1 60=1 80=1 e0=256\n"
       " car 20=1 40=1 60=1 80=1 e0=1\n c0 0\nend\n" +
           ok_tail,
       3, "modulator register 0xE0 must be 0 to 255, not 256"},
      {"unknown register",
       "tracks 1\ninstrument 1\n mod 20=1 40=1 60=1 80=1 e0=1 a0=3\n"
       " car 20=1 40=1 60=1 80=1 e0=1\n c0 0\nend\n" +
           ok_tail,
       3, "expected REGISTER=VALUE with REGISTER one of 20, 40, 60, 80, e0, not 'a0=3'"},
      {"too many instruments",
       [&] {
         std::string s = "tracks 1\n";
         for (int i = 1; i <= 36; ++i) {
           s += "instrument " + std::to_string(i) +
                "\n mod 20=1 40=1 60=1 80=1 e0=1\n car 20=1 40=1 60=1 80=1 e0=1\n c0 0\nend\n";
         }
         return s;
       }() +
           ok_tail,
       2 + 35 * 5, "a module holds at most 35 instruments"},
      {"unknown note", "tracks 1\npart p\n H-4\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "unknown note 'H-4' (expected C-4, C#4, Db4 ... with octave 0 to 7 from C-0 to B-7, '---' "
       "or 'off')"},
      {"note above the range", "tracks 1\npart p\n B#7\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "unknown note 'B#7' (expected C-4, C#4, Db4 ... with octave 0 to 7 from C-0 to B-7, '---' "
       "or 'off')"},
      {"undefined instrument",
       "tracks 1\n" + ins +
           "part p\n C-4 02\nend\nblock b 1\n 0 p\nend\n"
           "order b\n",
       8, "instrument 2 is not defined (instruments 1 to 1 are)"},
      {"bad instrument", "tracks 1\npart p\n C-4 36\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "expected an instrument number 1 to 35 or '..', not '36'"},
      {"unknown effect", "tracks 1\npart p\n C-4 wah=3\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "unknown effect 'wah' (expected up, down, porta, vib, speed, jump, vol, vslide, tempo, "
       "break, stop or fxN)"},
      {"volume range", "tracks 1\npart p\n --- vol=64\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "the value of vol must be 0 to 63, not 64"},
      {"tempo range", "tracks 1\npart p\n --- tempo=255\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "the value of tempo (0 is 'break', 255 'stop') must be 1 to 254, not 255"},
      {"volume slide step",
       "tracks 1\npart p\n --- vslide=+16\nend\nblock b 1\n 0 p\nend\n"
       "order b\n",
       3, "a volume slide step must be 1 to 15, not 16"},
      {"effect number", "tracks 1\npart p\n --- fx128=0\nend\nblock b 1\n 0 p\nend\norder b\n", 3,
       "an effect number must be 0 to 127, not 128"},
      {"jump past the order list",
       "tracks 1\npart p\n --- jump=1\nend\nblock b 1\n 0 p\nend\n"
       "order b\n",
       3, "jump to position 1, but the order list ends at position 0"},
      {"repeat not last", "tracks 1\npart p\n --- *2 vol=3\nend\nblock b 1\n 0 p\nend\norder b\n",
       3, "the repeat count *N comes last on the line"},
      {"empty separator", "tracks 1\npart p\n C-4 | | D-4\nend\nblock b 3\n 0 p\nend\norder b\n", 3,
       "empty line of a part between '|' separators"},
      {"part too long", "tracks 1\npart p\n --- *256\n C-4\nend\nblock b 1\n 0 p\nend\norder b\n",
       4, "part 'p' is longer than 256 lines"},
      {"part without end", "tracks 1\npart p\n C-4\nblock b 1\n 0 p\nend\norder b\n", 2,
       "part 'p' has no 'end' before 'block'"},
      {"part at the end of the file", "tracks 1\nblock b 1\n 0 p\nend\norder b\npart p\n C-4\n", 6,
       "part 'p' has no 'end'"},
      {"part twice", "tracks 1\npart p\n C-4\nend\n" + ok_tail, 5,
       "part 'p' is already defined at line 2"},
      {"part with no lines", "tracks 1\npart p\nend\nblock b 1\n 0 p\nend\norder b\n", 2,
       "part 'p' has no lines"},
      {"stray end", "tracks 1\nend\n" + ok_tail, 2,
       "'end' without an instrument, part or block to end"},
      {"part longer than its block",
       "tracks 1\npart p\n C-4 | D-4\nend\nblock b 1\n 0 p\nend\n"
       "order b\n",
       2,
       "part 'p' has 2 lines, but block 'b', the last block that plays it, has 1: a module "
       "stores each part once, as long as the last block that plays it"},
      {"earlier block longer",
       "tracks 1\npart p\n C-4\nend\nblock long 4\n 0 p\nend\n"
       "block short 2\n 0 p\nend\norder long short\n",
       5,
       "block 'long' has 4 lines and plays part 'p', which the module stores with 2 lines, the "
       "length of block 'short' (the last block that plays it); define the longer block last"},
      {"block lines", "tracks 1\npart p\n C-4\nend\nblock b 257\n 0 p\nend\norder b\n", 5,
       "the number of lines of a block must be 1 to 256, not 257"},
      {"undefined part", "tracks 1\nblock b 1\n 0 q\nend\norder b\n", 3, "part 'q' is not defined"},
      {"track beyond the song", "tracks 2\npart p\n C-4\nend\nblock b 1\n 2 p\nend\norder b\n", 6,
       "track 2 does not exist: the song has 2 tracks (0 to 1)"},
      {"track twice", "tracks 2\npart p\n C-4\nend\nblock b 1\n 1 p\n 1 -\nend\norder b\n", 7,
       "track 1 is already given at line 6"},
      {"no blocks", "tracks 1\norder b\n", 0, "the score defines no block"},  // and no 'b' either
      {"undefined block in the order", "tracks 1\n" + ok_tail + "order c\n", 9,
       "the order list names block 'c', which is not defined"},
      {"no order", "tracks 1\npart p\n C-4\nend\nblock b 1\n 0 p\nend\n", 0,
       "no 'order' statement: say which blocks play in which order"},
  };
  for (const error_case& c : cases) {
    const auto r = compile(c.score);
    // A score with an error gives no bytes at all, so a caller cannot take a half-built module for
    // a result.
    EXPECT_TRUE(r.module.empty()) << c.name;
    // The exact count also catches follow-on errors, such as a complaint about an undefined block
    // when the score has no blocks. A mismatch ends the whole test here, and later cases are not
    // run.
    ASSERT_EQ(r.errors.size(), 1u) << c.name << "\n" << all_errors(r);
    EXPECT_EQ(r.errors[0].line, c.line) << c.name;
    EXPECT_EQ(r.errors[0].message, c.message) << c.name;
  }
}

TEST(score_errors, are_all_reported_in_line_order) {
  const auto r = compile(
      "tracks 1\npart p\n H-4\n C-4 99\n D-4\nend\ncard 9\nblock b 1\n 0 p\n"
      "end\norder b x\n");
  // The part also has three lines in a block of one, but no length error is expected beside the
  // four.
  ASSERT_EQ(r.errors.size(), 4u) << all_errors(r);
  EXPECT_EQ(r.errors[0].line, 3);
  EXPECT_EQ(r.errors[1].line, 4);
  EXPECT_EQ(r.errors[2].line, 7);
  EXPECT_EQ(r.errors[3].line, 11);
  EXPECT_TRUE(r.module.empty());
}

TEST(score_errors, format_like_a_compiler) {
  EXPECT_EQ(nuv_score::format_diagnostic("song.score", "error", {12, "what"}),
            "song.score:12: error: what");
  EXPECT_EQ(nuv_score::format_diagnostic("song.score", "warning", {0, "whole"}),
            "song.score: warning: whole");
}

}  // namespace

}  // namespace nuv
