// Score text to NUV 1.0 module bytes: a line-by-line parser into song
// definitions, a check of everything the module format cannot hold or the
// player would misread, and the writer of the module layout.
#include "score_compiler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

namespace nuv_score {
namespace {

// Limits of the module format and of the player's song in memory.
constexpr std::size_t k_max_song_name = 50;        // the song's name buffer holds 51 bytes
constexpr std::size_t k_max_instrument_name = 30;  // an instrument's name buffer holds 31
constexpr std::size_t k_comment_lines = 14;        // always exactly 14 in the file
constexpr std::size_t k_max_comment_bytes = 784;   // the loader reads the comment into 784 bytes
constexpr long k_max_tracks = 18;
constexpr long k_max_instruments = 35;  // slot 0 is the player's silent instrument
// Positions and blocks are numbered from 0 and written as single bytes, their counts as count
// minus one, so 100 of either fits easily.
constexpr std::size_t k_max_positions = 100;
constexpr std::size_t k_max_blocks = 100;
constexpr long k_max_lines = 256;                   // a block's last line is one byte
constexpr std::size_t k_max_chunk_bytes = 65535;    // chunk lengths are 16-bit in the player
constexpr std::size_t k_chunk_start_limit = 65536;  // chunk offsets are 16-bit in the player

// Lies above the highest playable note, 96, yet below bit 7, which encode_event needs free for the
// continuation flag.
constexpr std::uint8_t k_note_key_off = 127;
constexpr std::uint8_t k_more_follows = 0x80;  // bit 7 of note, instrument and effect bytes

// Effect numbers of the player.
constexpr std::uint8_t k_fx_slide_up = 1;
constexpr std::uint8_t k_fx_slide_down = 2;
constexpr std::uint8_t k_fx_tone_portamento = 3;
constexpr std::uint8_t k_fx_vibrato = 4;
constexpr std::uint8_t k_fx_set_speed = 9;
constexpr std::uint8_t k_fx_position_jump = 11;
constexpr std::uint8_t k_fx_set_volume = 12;
constexpr std::uint8_t k_fx_volume_slide = 13;
constexpr std::uint8_t k_fx_break_stop_tempo = 15;  // parameter 0 break, 255 stop, else tempo
constexpr std::uint8_t k_break_parameter = 0;
constexpr std::uint8_t k_stop_parameter = 255;

constexpr std::string_view k_magic = "NUV-JEX";

// Order of the eleven register bytes of an instrument record: five modulator
// images, five carrier images, the channel's 0xC0 image.
constexpr std::array<std::uint8_t, 5> k_operator_groups = {0x20, 0x40, 0x60, 0x80, 0xE0};
// Index g is the modulator's image for k_operator_groups[g] and 5 + g the carrier's, which leaves
// index 10 for the channel's own register. write_module puts the array out in this order.
constexpr std::size_t k_register_count = 11;
constexpr std::size_t k_c0_index = 10;

// The quoted flag keeps text and syntax apart: a quoted "|" is no separator and a quoted "end"
// closes nothing. An unquoted token from tokenize is never empty, whereas a quoted one may be.
struct token {
  std::string text;
  bool quoted = false;
};

struct effect {
  std::uint8_t number = 0;
  std::uint8_t parameter = 0;
};

// One line of one track. Note 0 means no note and instrument 0 means no change. A line written
// with *COUNT becomes that many equal events sharing one score line number, which check_events
// relies on to report a mistake once.
struct event {
  int line = 0;  // score line that wrote it
  std::uint8_t note = 0;
  std::uint8_t instrument = 0;
  std::vector<effect> effects;
};

// Both markers are negative so that they cannot be mistaken for a register value of 0 to 255. They
// differ so that check_and_write reports a missing register only where none was written, not where
// a wrong one was already reported.
constexpr int k_register_not_given = -1;
constexpr int k_register_bad = -2;  // given, with a value already reported as wrong

// Definitions are stored in score order, so entry i is instrument i + 1. A damaged one keeps its
// slot, so later instruments keep their numbers, but it is left out of the check for missing
// registers.
struct instrument_def {
  int line = 0;
  std::string name;
  std::array<int, k_register_count> registers{};  // 0-255, or one of the two below
  bool damaged = false;                           // a line of it could not be understood at all
};

// A part starts without an id; resolve_blocks hands one out when it first meets the part in a
// block, and build_chunks skips parts that still have 0.
struct part_def {
  int line = 0;
  std::vector<event> events;
  std::uint16_t id = 0;   // chunk id in the module; 0 while no block plays it
  bool too_long = false;  // reported once; its length is not checked again
  bool damaged = false;   // a line failed to parse (so an empty part is no news)
};

struct block_track {
  int line = 0;
  long track = 0;
  std::string part;  // empty: the track is silent in this block
};

// The number of lines stays 0 when the score gave a wrong one. The block is still stored, so that
// the order list can name it without a second error, and build_chunks does not size a part by it.
struct block_def {
  int line = 0;
  std::string name;
  long lines = 0;
  std::vector<block_track> tracks;
};

// A wrong value sets bad but leaves line at 0, so a later correct statement is still accepted,
// while the check for a missing 'tracks' statement stays quiet.
struct setting {
  long value = 0;
  int line = 0;      // 0 while not given
  bool bad = false;  // given with a wrong value, already reported
};

struct order_entry {
  int line = 0;
  std::string block;
};

// Definitions do not nest: at most one instrument, part or block is open at a time, and 'end'
// leads back to top.
enum class context { top, instrument, part, block };

// Names of parts and blocks. The first character must not be a digit, and '-' is not allowed at
// all, which leaves a lone '-' free to mean a silent track in a block line.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Decimal, or hexadecimal with 0x. No sign. False for anything else or for a
// value too large to matter.
bool parse_unsigned(std::string_view s, long& out) {
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and is then rejected at
  // the 'x' instead of reading as an empty number.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The length limit counts digits after the prefix, leading zeros included, so a decimal value
  // cannot exceed 99999999. The ranges proper are checked by the callers.
  if (s.empty() || s.size() > 8) return false;
  long value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    value = value * base + digit;
  }
  out = value;
  return true;
}

// A word of the score for a message: control and non-ASCII bytes as '?', and
// long words cut short, so that a binary file cannot garble the terminal.
std::string quote(std::string_view s) {
  constexpr std::size_t k_longest = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < s.size() && i < k_longest; ++i) {
    out.push_back(s[i] >= 0x20 && s[i] <= 0x7E ? s[i] : '?');
  }
  if (s.size() > k_longest) out += "...";
  return out + "'";
}

// Note names: letter, then '-' (natural), '#' (sharp) or 'b' (flat), then the
// octave 0 to 7. Note n = 1 + 12 * octave + semitone, C of octave 0 being 1.
std::optional<std::uint8_t> parse_note(std::string_view s) {
  if (s.size() != 3) return std::nullopt;
  static constexpr std::array<int, 7> k_semitone_of_letter = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s[0] < 'A' || s[0] > 'G') return std::nullopt;
  // Letters run from A but octaves from C, so the table maps A to 9, B to 11 and C to 0.
  int semitone = k_semitone_of_letter[static_cast<std::size_t>(s[0] - 'A')];
  if (s[1] == '#') {
    semitone += 1;
  } else if (s[1] == 'b') {
    semitone -= 1;
  } else if (s[1] != '-') {
    return std::nullopt;
  }
  if (s[2] < '0' || s[2] > '7') return std::nullopt;
  // C-4 gives 1 + 48 + 0 = 49 and A-4 gives 58. An accidental may cross the octave: Cb4 gives 48,
  // the same as B-3, and B#3 gives 49, the same as C-4.
  const int note = 1 + 12 * (s[2] - '0') + semitone;
  // Only the two ends can fall outside: Cb0 would be 0, which means no note, and B#7 would be 97.
  if (note < 1 || note > 96) return std::nullopt;
  return static_cast<std::uint8_t>(note);
}

// Holds one compilation. The lines are first collected into instruments_, parts_, blocks_ and
// order_, with errors noted along the way; only when all text is read are names resolved, because
// a block or order list may name things defined further down. run moves the result out, so an
// object serves for one score only.
class compiler {
 public:
  compile_result run(std::string_view text) {
    constexpr std::string_view k_utf8_bom = "\xEF\xBB\xBF";  // some editors start files with it
    if (text.substr(0, k_utf8_bom.size()) == k_utf8_bom) text.remove_prefix(k_utf8_bom.size());
    int line_number = 0;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      // A last line without a newline is still parsed, and a newline at the very end does not
      // produce one more empty line.
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ++line_number;
      parse_line(line_number, line);
    }
    // Must come before the checks, so that a definition left open at the end of the text is an
    // error like any other.
    close_open_context();
    check_and_write();
    auto by_line = [](const diagnostic& a, const diagnostic& b) { return a.line < b.line; };
    std::stable_sort(result_.errors.begin(), result_.errors.end(), by_line);
    std::stable_sort(result_.warnings.begin(), result_.warnings.end(), by_line);
    // write_module can fail after it has already put out the header and some chunks; clearing here
    // ensures that a result with errors carries no partial module.
    if (!result_.errors.empty()) result_.module.clear();
    return std::move(result_);
  }

 private:
  void error(int line, std::string message) {
    result_.errors.push_back({line, std::move(message)});
  }
  void warning(int line, std::string message) {
    result_.warnings.push_back({line, std::move(message)});
  }

  // Splits a line into words, quoted strings and '|' separators. A '#' that
  // begins a word starts a comment (inside a word it is a sharp: G#3).
  // Inside a string \" is a quote and \\ a backslash.
  bool tokenize(int line, std::string_view text, std::vector<token>& out) {
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '#') {
        // Reached only where a new token would start, so C#4 is read whole by the last branch. A
        // '#' directly after a closing quote or a '|' also starts a comment.
        break;
      } else if (c == '"') {
        token t;
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < text.size()) {
          char d = text[i++];
          if (d == '"') {
            closed = true;
            break;
          }
          // A backslash before any other character is kept as it stands, so "a\b" holds three
          // characters. Only an escaped quote gets past the closing test above, since d is
          // replaced after it.
          if (d == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) d = text[i++];
          t.text.push_back(d);
        }
        if (!closed) {
          error(line, "string has no closing quote");
          return false;
        }
        out.push_back(std::move(t));
      } else if (c == '|') {
        out.push_back(token{"|", false});
        ++i;
      } else {
        token t;
        // A word also ends at a quote or a separator, so "C-4|off" gives three tokens without any
        // spaces. The first character is none of these, so at least one character is taken and the
        // loop advances.
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '"' &&
               text[i] != '|') {
          t.text.push_back(text[i++]);
        }
        out.push_back(std::move(t));
      }
    }
    return true;
  }

  // These words cannot begin a valid line inside an instrument, part or block, which is what lets
  // parse_line take one as proof of a forgotten 'end'.
  static bool is_top_level_keyword(std::string_view word) {
    static constexpr std::array<std::string_view, 12> k_keywords = {
        "name",  "comment", "card",       "tracks", "last_left_track", "bd",
        "tempo", "speed",   "instrument", "part",   "block",           "order"};
    return std::find(k_keywords.begin(), k_keywords.end(), word) != k_keywords.end();
  }

  // Hands one line to the parser of the open definition. A line with an unclosed string is dropped
  // whole after its error, and blank or comment lines do nothing in any context.
  void parse_line(int line, std::string_view text) {
    std::vector<token> tokens;
    if (!tokenize(line, text, tokens) || tokens.empty()) return;
    const token& first = tokens[0];
    // At top level 'end' has no meaning here and goes on to parse_statement, which reports it as
    // having nothing to end.
    if (context_ != context::top && !first.quoted) {
      if (first.text == "end") {
        if (tokens.size() > 1) error(line, "nothing may follow 'end'");
        context_ = context::top;
        return;
      }
      // Recovery from a forgotten 'end': the error points to the line that opened the definition,
      // and the keyword is then handled below as a normal statement. Without this, everything
      // after it would be reported as bad lines of the old definition.
      if (is_top_level_keyword(first.text)) {
        error(open_line_, open_what() + " has no 'end' before " + quote(first.text));
        context_ = context::top;
      }
    }
    switch (context_) {
      case context::top:
        parse_statement(line, tokens);
        break;
      case context::instrument:
        parse_instrument_line(line, tokens);
        break;
      case context::part:
        parse_event_line(line, tokens);
        break;
      case context::block:
        parse_block_line(line, tokens);
        break;
    }
  }

  // Names the open definition for messages. Instruments go by their count, which is the number of
  // the open one because start_instrument adds it to the list before opening it.
  std::string open_what() const {
    switch (context_) {
      case context::instrument:
        return "instrument " + std::to_string(instruments_.size());
      case context::part:
        return "part " + quote(open_name_);
      case context::block:
        return "block " + quote(open_name_);
      case context::top:
        break;
    }
    return "statement";
  }

  void close_open_context() {
    if (context_ != context::top) error(open_line_, open_what() + " has no 'end'");
    context_ = context::top;
  }

  // A number in [low, high] from a token, or an error naming what it is for.
  std::optional<long> number(int line, const token& t, std::string_view what, long low, long high) {
    // A quoted number is refused even if its digits are valid. Callers get nullopt only after a
    // message has been added, so they need not report anything themselves.
    long value = 0;
    if (t.quoted || !parse_unsigned(t.text, value)) {
      error(line, std::string(what) + " must be a number, not " + quote(t.text));
      return std::nullopt;
    }
    if (value < low || value > high) {
      error(line, std::string(what) + " must be " + std::to_string(low) + " to " +
                      std::to_string(high) + ", not " + t.text);
      return std::nullopt;
    }
    return value;
  }

  // The count includes the keyword itself, so a statement with one argument asks for 2.
  bool expect_count(int line, const std::vector<token>& tokens, std::size_t count,
                    std::string_view usage) {
    if (tokens.size() == count) return true;
    error(line, "expected: " + std::string(usage));
    return false;
  }

  // A printable ASCII string of at most max characters.
  bool check_text(int line, const std::string& s, std::string_view what, std::size_t max) {
    // The comparison works whether char is signed or not: bytes from 0x80 up are either negative,
    // and so below 0x20, or above 0x7E. Zero bytes are refused too, which matters because the
    // module ends its strings with one.
    for (char c : s) {
      if (c < 0x20 || c > 0x7E) {
        error(line, std::string(what) + " may hold printable ASCII characters only");
        return false;
      }
    }
    if (s.size() > max) {
      error(line, std::string(what) + " is " + std::to_string(s.size()) +
                      " characters long; at most " + std::to_string(max) + " fit");
      return false;
    }
    return true;
  }

  // Shared by the statements that take a single number. The first accepted value wins; a repeat is
  // an error naming the earlier line and does not replace it.
  void set_once(int line, setting& s, std::string_view keyword, const std::vector<token>& tokens,
                long low, long high) {
    if (!expect_count(line, tokens, 2, std::string(keyword) + " NUMBER")) return;
    if (s.line != 0) {
      error(line, quote(keyword) + " is already given at line " + std::to_string(s.line));
      return;
    }
    if (auto v = number(line, tokens[1], keyword, low, high)) {
      s = {*v, line, false};
    } else {
      // Only bad is set, not line, so the value counts as not given for code that tests the line.
      s.bad = true;
    }
  }

  // Handles lines outside any definition. Simple settings are stored at once; instrument, part and
  // block open a context that takes the following lines up to 'end'.
  void parse_statement(int line, const std::vector<token>& tokens) {
    const std::string& word = tokens[0].text;
    if (tokens[0].quoted) {
      error(line, "a statement cannot start with a string");
    } else if (word == "name") {
      if (!expect_count(line, tokens, 2, "name \"SONG NAME\"")) return;
      if (!tokens[1].quoted) {
        error(line, "the song name must be a quoted string");
      } else if (name_line_ != 0) {
        error(line, "'name' is already given at line " + std::to_string(name_line_));
      } else if (check_text(line, tokens[1].text, "the song name", k_max_song_name)) {
        // The line is recorded only for an accepted name, so a rejected one does not block a later
        // correct 'name' statement.
        name_ = tokens[1].text;
        name_line_ = line;
      }
    } else if (word == "comment") {
      if (!expect_count(line, tokens, 2, "comment \"TEXT\"")) return;
      if (!tokens[1].quoted) {
        error(line, "a comment line must be a quoted string");
      } else if (comments_.size() == k_comment_lines) {
        error(line, "a module holds 14 comment lines; this is the 15th");
      } else if (check_text(line, tokens[1].text, "a comment line", k_max_comment_bytes)) {
        comments_.push_back(tokens[1].text);
        comment_bytes_ += tokens[1].text.size() + 1;
        // Every one of the 14 lines costs an end byte, used or not, so those still to come are
        // counted in advance. A first line of 770 characters gives 771 + 13 = 784 and fits; one of
        // 771 gives 785 and does not.
        if (comment_bytes_ + (k_comment_lines - comments_.size()) > k_max_comment_bytes) {
          error(line,
                "the comment lines are too long: all 14 lines with their end bytes must fit "
                "into 784 bytes");
        }
      }
    } else if (word == "card") {
      set_once(line, card_, word, tokens, 0, 3);
    } else if (word == "tracks") {
      set_once(line, tracks_, word, tokens, 1, k_max_tracks);
    } else if (word == "last_left_track") {
      set_once(line, last_left_track_, word, tokens, 0, k_max_tracks - 1);
    } else if (word == "bd") {
      set_once(line, bd_, word, tokens, 0, 255);
    } else if (word == "tempo") {
      set_once(line, tempo_, word, tokens, 0, 255);
    } else if (word == "speed") {
      set_once(line, speed_, word, tokens, 0, 255);
    } else if (word == "instrument") {
      start_instrument(line, tokens);
    } else if (word == "part") {
      start_part(line, tokens);
    } else if (word == "block") {
      start_block(line, tokens);
    } else if (word == "order") {
      if (tokens.size() < 2) {
        error(line, "expected: order BLOCK...");
        return;
      }
      // Several 'order' statements add up to one list. Only the form of the names is checked here;
      // resolve_order looks them up once all blocks are known.
      for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i].quoted || !is_identifier(tokens[i].text)) {
          error(line, "the order list names blocks; " + quote(tokens[i].text) + " is not a name");
        } else {
          order_.push_back({line, tokens[i].text});
        }
      }
    } else if (word == "end") {
      error(line, "'end' without an instrument, part or block to end");
    } else {
      error(line, "unknown statement " + quote(word) +
                      " (expected name, comment, card, tracks, last_left_track, bd, tempo, speed, "
                      "instrument, part, block or order)");
    }
  }

  // The line and name are kept for messages about this definition, such as a missing 'end' or a
  // part that grows too long.
  void open(context c, int line, std::string name) {
    context_ = c;
    open_line_ = line;
    open_name_ = std::move(name);
  }

  // Adds and opens an instrument even when its statement is wrong, so that the lines up to 'end'
  // still have somewhere to go and the numbering continues.
  void start_instrument(int line, const std::vector<token>& tokens) {
    if (tokens.size() < 2 || tokens.size() > 3 || (tokens.size() == 3 && !tokens[2].quoted)) {
      error(line, "expected: instrument NUMBER \"NAME\"");
    }
    instrument_def def;
    def.line = line;
    def.registers.fill(k_register_not_given);
    const long expected = static_cast<long>(instruments_.size()) + 1;
    long value = 0;
    if (tokens.size() < 2) {
      def.damaged = true;
    } else if (tokens[1].quoted || !parse_unsigned(tokens[1].text, value)) {
      error(line, "the instrument number must be a number, not " + quote(tokens[1].text));
      def.damaged = true;
    } else if (value != expected) {
      // The written number is only a check; the place in the list decides. If the second
      // instrument is written as 5, this is one error, and the next is still expected to be number
      // 3.
      error(line, "instruments are numbered 1, 2, 3 ... in order; this one must be number " +
                      std::to_string(expected) + ", not " + tokens[1].text);
    }
    if (expected > k_max_instruments) {
      error(line, "a module holds at most 35 instruments");
      def.damaged = true;
    }
    if (tokens.size() == 3 && tokens[2].quoted &&
        check_text(line, tokens[2].text, "an instrument name", k_max_instrument_name)) {
      def.name = tokens[2].text;
    }
    instruments_.push_back(std::move(def));
    open(context::instrument, line, {});
  }

  void parse_instrument_line(int line, const std::vector<token>& tokens) {
    instrument_def& def = instruments_.back();
    const std::string& word = tokens[0].text;
    if (word == "c0") {
      if (tokens.size() != 2) {
        error(line, "expected: c0 VALUE");
        // Marking the register as bad prevents a second message about a missing c0, but an earlier
        // value is left in place.
        if (def.registers[k_c0_index] == k_register_not_given) {
          def.registers[k_c0_index] = k_register_bad;
        }
        return;
      }
      set_register(line, def, k_c0_index, tokens[1], "register 0xC0");
      return;
    }
    if (word != "mod" && word != "car") {
      error(line, "an instrument holds 'mod', 'car' and 'c0' lines, not " + quote(word));
      def.damaged = true;
      return;
    }
    // Both operators share the five keys; the offset 0 or 5 selects which half of the register
    // array they fill.
    const std::size_t base = word == "mod" ? 0 : k_operator_groups.size();
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      const std::string& item = tokens[i].text;
      const std::size_t eq = item.find('=');
      std::optional<std::size_t> group;
      if (!tokens[i].quoted && eq != std::string::npos) {
        const std::string key = item.substr(0, eq);
        for (std::size_t g = 0; g < k_operator_groups.size(); ++g) {
          static constexpr std::array<std::string_view, 5> k_keys = {"20", "40", "60", "80", "e0"};
          // Register 0xE0 alone has a letter in its key, hence the extra test that accepts it in
          // upper case as well.
          if (key == k_keys[g] || (g == 4 && key == "E0")) group = g;
        }
      }
      if (!group) {
        error(line, "expected REGISTER=VALUE with REGISTER one of 20, 40, 60, 80, e0, not " +
                        quote(item));
        def.damaged = true;
        continue;
      }
      char what[40];
      std::snprintf(what, sizeof what, "%s register 0x%02X",
                    word == "mod" ? "modulator" : "carrier", k_operator_groups[*group]);
      // The part after '=' is wrapped in an unquoted token so that number can check it. An empty
      // value, as in "20=", fails there with the register named in the message.
      set_register(line, def, base + *group, token{item.substr(eq + 1), false}, what);
    }
  }

  // Writes a register once. A value that was rejected also counts as given, so a second line for
  // the same register is reported as a repeat.
  void set_register(int line, instrument_def& def, std::size_t index, const token& value,
                    const std::string& what) {
    if (def.registers[index] != k_register_not_given) {
      error(line, what + " is given twice");
      return;
    }
    if (auto v = number(line, value, what, 0, 255)) {
      def.registers[index] = static_cast<int>(*v);
    } else {
      def.registers[index] = k_register_bad;
    }
  }

  void start_part(int line, const std::vector<token>& tokens) {
    if (tokens.size() != 2 || tokens[1].quoted || !is_identifier(tokens[1].text)) {
      error(line, "expected: part NAME (letters, digits and '_')");
      // The part is opened although it was rejected, so its lines and its 'end' are consumed
      // normally. The null pointer makes parse_event check the lines but store nothing.
      open(context::part, line, "?");
      current_part_ = nullptr;
      return;
    }
    const std::string& name = tokens[1].text;
    // try_emplace leaves an existing part untouched, so a second definition of the same name
    // neither replaces nor extends the first.
    auto [it, inserted] = parts_.try_emplace(name);
    if (!inserted) {
      error(line, "part " + quote(name) + " is already defined at line " +
                      std::to_string(it->second.line));
      current_part_ = nullptr;
    } else {
      it->second.line = line;
      current_part_ = &it->second;
      // The map sorts by name, so the order of definition has to be kept apart; every key of
      // parts_ is listed here exactly once.
      part_order_.push_back(name);
    }
    open(context::part, line, name);
  }

  // One or more events separated by '|'.
  void parse_event_line(int line, const std::vector<token>& tokens) {
    std::vector<token> group;
    // The loop runs one step past the last token so that the end of the line closes the final
    // group just as a '|' does. A trailing '|' therefore leaves an empty group and is an error.
    for (std::size_t i = 0; i <= tokens.size(); ++i) {
      if (i < tokens.size() && !(tokens[i].text == "|" && !tokens[i].quoted)) {
        group.push_back(tokens[i]);
        continue;
      }
      if (group.empty()) {
        error(line, "empty line of a part between '|' separators");
        return;
      }
      parse_event(line, group);
      group.clear();
    }
  }

  // NOTE [INSTRUMENT] [EFFECT...] [*COUNT]
  void parse_event(int line, const std::vector<token>& tokens) {
    event ev;
    ev.line = line;
    long repeat = 1;
    bool bad = false;
    std::size_t i = 0;

    const token& note = tokens[i++];
    if (note.quoted) {
      error(line, "a line of a part starts with a note, '---' or 'off'");
      return;
    }
    if (note.text == "---") {
      ev.note = 0;
    } else if (note.text == "off") {
      ev.note = k_note_key_off;
    } else if (auto n = parse_note(note.text)) {
      ev.note = *n;
    } else {
      error(line, "unknown note " + quote(note.text) +
                      " (expected C-4, C#4, Db4 ... with octave 0 to 7 from C-0 to B-7, '---' or "
                      "'off')");
      // Parsing goes on after a bad note, so that mistakes in the instrument and the effects of
      // the same event show up in the same run.
      bad = true;
    }

    // The instrument column may be left out, so the word is taken as an instrument only if it
    // cannot be anything else: no '=', no leading '*', not 'break' or 'stop'. In "C-4 vol=40" the
    // second word goes straight to the effects.
    if (i < tokens.size() && !tokens[i].quoted && tokens[i].text.find('=') == std::string::npos &&
        tokens[i].text[0] != '*' && tokens[i].text != "break" && tokens[i].text != "stop") {
      const token& ins = tokens[i++];
      long value = 0;
      if (ins.text == "..") {
        ev.instrument = 0;
      } else if (parse_unsigned(ins.text, value) && value <= k_max_instruments) {
        // A plain 0 is accepted and means the same as "..". Whether the instrument exists is left
        // to check_events, since it may be defined later in the score.
        ev.instrument = static_cast<std::uint8_t>(value);
      } else {
        error(line, "expected an instrument number 1 to 35 or '..', not " + quote(ins.text));
        bad = true;
      }
    }

    for (; i < tokens.size(); ++i) {
      const token& t = tokens[i];
      if (!t.quoted && !t.text.empty() && t.text[0] == '*') {
        if (i + 1 != tokens.size()) {
          error(line, "the repeat count *N comes last on the line");
          bad = true;
        } else if (auto n = number(line, token{t.text.substr(1), false}, "the repeat count", 1,
                                   k_max_lines)) {
          repeat = *n;
        } else {
          bad = true;
        }
        continue;
      }
      if (auto fx = parse_effect(line, t)) {
        ev.effects.push_back(*fx);
      } else {
        bad = true;
      }
    }
    // Comes after all parsing on purpose: a rejected part still gets its lines checked, but has
    // nowhere to store them.
    if (current_part_ == nullptr) return;
    if (bad) {
      current_part_->damaged = true;
      return;
    }
    std::vector<event>& events = current_part_->events;
    if (current_part_->too_long) return;
    // Tested before inserting, so a part never holds more than 256 events. With 250 stored, *6
    // still fits and *7 is refused as a whole.
    if (static_cast<long>(events.size()) + repeat > k_max_lines) {
      error(line, "part " + quote(open_name_) + " is longer than 256 lines");
      current_part_->too_long = true;
      return;
    }
    events.insert(events.end(), static_cast<std::size_t>(repeat), ev);
  }

  std::optional<effect> parse_effect(int line, const token& t) {
    if (t.quoted) {
      error(line, "unexpected string in a part line");
      return std::nullopt;
    }
    // Break, stop and tempo share one effect number and differ only in the parameter: 0 breaks,
    // 255 stops and anything between sets the tempo.
    if (t.text == "break") return effect{k_fx_break_stop_tempo, k_break_parameter};
    if (t.text == "stop") return effect{k_fx_break_stop_tempo, k_stop_parameter};
    const std::size_t eq = t.text.find('=');
    if (eq == std::string::npos) {
      error(line, "expected an effect NAME=VALUE, 'break' or 'stop', not " + quote(t.text));
      return std::nullopt;
    }
    const std::string name = t.text.substr(0, eq);
    const token value{t.text.substr(eq + 1), false};
    struct named {
      std::string_view name;
      std::uint8_t number;
      long low, high;
    };
    static constexpr std::array<named, 8> k_named = {{
        {"up", k_fx_slide_up, 0, 255},
        {"down", k_fx_slide_down, 0, 255},
        {"porta", k_fx_tone_portamento, 0, 255},
        {"vib", k_fx_vibrato, 0, 255},
        {"speed", k_fx_set_speed, 0, 255},
        {"jump", k_fx_position_jump, 0, static_cast<long>(k_max_positions) - 1},
        {"vol", k_fx_set_volume, 0, 63},
        {"tempo", k_fx_break_stop_tempo, 1, 254},  // 0 and 255 are break and stop
    }};
    for (const named& n : k_named) {
      if (name != n.name) continue;
      const std::string what =
          "the value of " + name +
          (n.number == k_fx_break_stop_tempo ? std::string(" (0 is 'break', 255 'stop')") : "");
      auto v = number(line, value, what, n.low, n.high);
      if (!v) return std::nullopt;
      // Remembers the jump with its line, because the length of the order list is known only after
      // the whole score is read; check_events compares the two.
      if (n.number == k_fx_position_jump) jumps_.push_back({line, *v});
      return effect{n.number, static_cast<std::uint8_t>(*v)};
    }
    if (name == "vslide") {
      // +N slides up (louder) by N per tick, -N down; a plain number is the
      // raw parameter (high nibble up, low nibble down).
      if (!value.text.empty() && (value.text[0] == '+' || value.text[0] == '-')) {
        // The sign is cut off first because numbers are parsed without one. For +3 the step goes
        // into the high nibble and gives 0x30, for -3 it stays in the low one and gives 0x03. The
        // limit of 15 keeps each step within its nibble.
        auto v = number(line, token{value.text.substr(1), false}, "a volume slide step", 1, 15);
        if (!v) return std::nullopt;
        const long p = value.text[0] == '+' ? *v << 4 : *v;
        return effect{k_fx_volume_slide, static_cast<std::uint8_t>(p)};
      }
      auto v = number(line, value, "the value of vslide", 0, 255);
      if (!v) return std::nullopt;
      return effect{k_fx_volume_slide, static_cast<std::uint8_t>(*v)};
    }
    if (name.size() > 2 && name.compare(0, 2, "fx") == 0) {
      // Effect numbers stop at 127 because bit 7 of the byte says whether another effect follows.
      // Both numbers are parsed before either is tested, so that two mistakes give two messages.
      auto n = number(line, token{name.substr(2), false}, "an effect number", 0, 127);
      auto v = number(line, value, "the value of " + name, 0, 255);
      if (!n || !v) return std::nullopt;
      return effect{static_cast<std::uint8_t>(*n), static_cast<std::uint8_t>(*v)};
    }
    error(line, "unknown effect " + quote(name) +
                    " (expected up, down, porta, vib, speed, jump, vol, vslide, tempo, break, "
                    "stop or fxN)");
    return std::nullopt;
  }

  void start_block(int line, const std::vector<token>& tokens) {
    block_def def;
    def.line = line;
    if (tokens.size() != 3 || tokens[1].quoted || !is_identifier(tokens[1].text)) {
      error(line, "expected: block NAME LINES");
      open(context::block, line, "?");
      current_block_ = nullptr;
      return;
    }
    def.name = tokens[1].text;
    // If the number is wrong the block is still registered with 0 lines, so names that refer to it
    // resolve without further errors.
    if (auto n = number(line, tokens[2], "the number of lines of a block", 1, k_max_lines)) {
      def.lines = *n;
    }
    for (const block_def& b : blocks_) {
      if (b.name == def.name) {
        error(line,
              "block " + quote(def.name) + " is already defined at line " + std::to_string(b.line));
        open(context::block, line, def.name);
        current_block_ = nullptr;
        return;
      }
    }
    blocks_.push_back(std::move(def));
    // Points into a vector, so it holds only until the next push_back. That is enough: blocks are
    // added only here, and each start_block sets the pointer anew or to null.
    current_block_ = &blocks_.back();
    open(context::block, line, tokens[1].text);
  }

  // TRACK PART, or TRACK - for a track that is silent in this block.
  void parse_block_line(int line, const std::vector<token>& tokens) {
    if (tokens.size() != 2 || tokens[1].quoted ||
        !(tokens[1].text == "-" || is_identifier(tokens[1].text))) {
      error(line, "a block holds lines TRACK PART (or TRACK - for silence)");
      return;
    }
    auto track = number(line, tokens[0], "the track number", 0, k_max_tracks - 1);
    // The track number is checked even for a rejected block, whose lines are then discarded. The
    // limit here is the format's 18 tracks; the song's own count is applied in resolve_blocks, as
    // 'tracks' may come later.
    if (!track || current_block_ == nullptr) return;
    for (const block_track& bt : current_block_->tracks) {
      if (bt.track == *track) {
        error(line,
              "track " + tokens[0].text + " is already given at line " + std::to_string(bt.line));
        return;
      }
    }
    // An empty part name stands for silence. It cannot clash with a real part, since identifiers
    // are never empty.
    current_block_->tracks.push_back(
        {line, *track, tokens[1].text == "-" ? std::string{} : tokens[1].text});
  }

  // --- checks and writing -------------------------------------------------

  void check_and_write() {
    if (tracks_.line == 0 && !tracks_.bad) {
      error(0, "no 'tracks' statement: say how many tracks the song has (1 to 18)");
    }
    if (blocks_.empty()) error(0, "the score defines no block");
    if (order_.empty()) error(0, "no 'order' statement: say which blocks play in which order");
    if (blocks_.size() > k_max_blocks) {
      error(blocks_[k_max_blocks].line, "a module holds at most 100 blocks");
    }
    if (order_.size() > k_max_positions) {
      error(order_[k_max_positions].line, "the order list holds at most 100 positions");
    }
    for (std::size_t i = 0; i < instruments_.size(); ++i) {
      const instrument_def& ins = instruments_[i];
      if (ins.damaged) continue;
      for (std::size_t r = 0; r < k_register_count; ++r) {
        if (ins.registers[r] != k_register_not_given) continue;
        // Rebuilds the key as it is written in the score: index 7 is 7 % 5 = 2 in the carrier
        // half, so "car 60". The digits are the hexadecimal register number spelled in decimal
        // steps of 20, with e0 as the exception.
        std::string what =
            r == k_c0_index
                ? "c0"
                : (r < 5 ? "mod " : "car ") +
                      std::string(r % 5 == 4 ? "e0" : std::to_string(20 + 20 * (r % 5)));
        error(ins.line, "instrument " + std::to_string(i + 1) + " gives no value for " + what);
      }
    }
    check_events();
    check_attacks();
    std::vector<std::uint16_t> positions = resolve_order();
    std::vector<std::array<std::uint16_t, k_max_tracks>> track_ids = resolve_blocks();
    std::vector<std::vector<std::uint8_t>> chunks = build_chunks();
    check_routing();
    if (!result_.errors.empty()) return;
    write_module(positions, track_ids, chunks);
  }

  void check_events() {
    const long defined = static_cast<long>(instruments_.size());
    for (const std::string& name : part_order_) {
      const part_def& part = parts_.at(name);
      if (part.events.empty() && !part.damaged) {
        error(part.line, "part " + quote(name) + " has no lines");
      }
      int last_reported = 0;
      for (const event& ev : part.events) {
        // The copies made by *COUNT carry the same line number, so comparing with the last
        // reported line gives one message instead of up to 256.
        if (ev.instrument > defined && ev.line != last_reported) {
          error(ev.line,
                "instrument " + std::to_string(ev.instrument) + " is not defined" +
                    (defined == 0 ? std::string(" (the score has no instruments)")
                                  : " (instruments 1 to " + std::to_string(defined) + " are)"));
          last_reported = ev.line;
        }
      }
    }
    for (const auto& [line, position] : jumps_) {
      // Positions count from 0, so a list of 4 entries accepts jumps to 0 to 3. An empty list is
      // already an error of its own and is not reported again for each jump.
      if (!order_.empty() && position >= static_cast<long>(order_.size())) {
        error(line, "jump to position " + std::to_string(position) +
                        ", but the order list ends at position " +
                        std::to_string(order_.size() - 1));
      }
    }
  }

  // A note that loads an instrument on a channel still keyed on makes the
  // player key the channel off, load the instrument and key it on again, all
  // in one tick. Each port operation takes about 0.84 us on the bus; on the
  // OPL2 cards the 41 status reads after every register write keep the
  // key-off and the key-on at least two chip samples apart, so the chip
  // attacks the note again. On the OPL3 a write is three operations: the
  // key-off and the key-on can share one chip sample (24 operations) unless
  // at least seven of the instrument's registers change in between, and the
  // envelope then goes on instead of attacking again. For a percussive
  // instrument (carrier without the sustain bit) that leaves the note
  // unheard, which is almost certainly not what the score means. Checked
  // within each part, whose first line follows an unknown state.
  void check_attacks() {
    constexpr int k_sustain_bit = 0x20;
    constexpr std::size_t k_carrier_20 = 5;
    constexpr int k_opl3_card = 3;
    // Seven changed registers and the key-on make eight writes after the key-off, or 24 operations
    // at three each: just the one chip sample described above.
    constexpr int k_writes_for_one_sample = 7;
    if (card_.value != k_opl3_card) return;
    // Compares two instruments, given by index from 0, and counts the registers that differ. For
    // equal instruments this is 0, so a percussive note repeated with its own instrument is always
    // below the threshold.
    const auto changed_registers = [&](std::size_t from, std::size_t to) {
      int n = 0;
      for (std::size_t r = 0; r < k_register_count; ++r) {
        if (instruments_[from].registers[r] != instruments_[to].registers[r]) ++n;
      }
      return n;
    };
    for (const std::string& name : part_order_) {
      const part_def& part = parts_.at(name);
      // State of the channel while walking through the part: whether a note sounds and which
      // instrument was last loaded. Both start as unknown or off, so the first note of a part is
      // never reported.
      bool keyed_on = false;
      std::size_t loaded = 0;  // instrument on the channel, from 1; 0 unknown
      int first_line = 0;
      int count = 0;
      for (const event& ev : part.events) {
        if (ev.note == k_note_key_off) {
          keyed_on = false;
          continue;
        }
        if (ev.note == 0 || ev.note > 96) continue;
        const bool portamento =
            std::any_of(ev.effects.begin(), ev.effects.end(),
                        [](const effect& e) { return e.number == k_fx_tone_portamento; });
        if (portamento) continue;  // a target, not a new note
        // Undefined instrument numbers have only been reported so far, not stopped, so this test
        // also protects the indexing below.
        const bool known = ev.instrument != 0 && ev.instrument <= instruments_.size();
        if (keyed_on && known && loaded != 0) {
          // The value may be one of the negative markers when the register was missing or wrong;
          // such an instrument is not treated as percussive.
          const int car_20 = instruments_[ev.instrument - 1u].registers[k_carrier_20];
          const bool percussive = car_20 >= 0 && (car_20 & k_sustain_bit) == 0;
          // The increment sits last in the condition, so it counts only notes that meet both
          // tests, and the line is kept for the first of them.
          if (percussive &&
              changed_registers(loaded - 1, ev.instrument - 1u) < k_writes_for_one_sample &&
              count++ == 0) {
            first_line = ev.line;
          }
        }
        // A note without an instrument leaves the loaded one as it was, but still counts as keying
        // the channel on.
        if (known) loaded = ev.instrument;
        keyed_on = true;
      }
      // One warning for each part, placed at the first such note; the others appear only as a
      // number.
      if (count > 0) {
        warning(
            first_line,
            "no new attack: this note follows a sounding note on its track, and on the OPL3 "
            "the key off that the player sends in the same tick can reach the chip in the "
            "same sample as the key on (fewer than 7 of the instrument's registers change "
            "between them), so the percussive instrument may not be struck again; key the "
            "track off ('off') on an earlier line" +
                (count > 1 ? " (" + std::to_string(count - 1) + " more in part " + quote(name) + ")"
                           : std::string{}));
      }
    }
  }

  // Turns block names into indices in order of definition. Names that are not found are reported
  // and skipped, so the list may be shorter than order_, but then the error keeps it from being
  // written.
  std::vector<std::uint16_t> resolve_order() {
    std::vector<std::uint16_t> positions;
    if (blocks_.empty()) return positions;  // already reported
    for (const order_entry& entry : order_) {
      auto it = std::find_if(blocks_.begin(), blocks_.end(),
                             [&](const block_def& b) { return b.name == entry.block; });
      if (it == blocks_.end()) {
        error(entry.line,
              "the order list names block " + quote(entry.block) + ", which is not defined");
        continue;
      }
      positions.push_back(static_cast<std::uint16_t>(it - blocks_.begin()));
    }
    // Unused blocks are mentioned only while there are no errors, since a misspelt name in the
    // order list would otherwise also make the intended block look unused.
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (std::find(positions.begin(), positions.end(), b) == positions.end() &&
          result_.errors.empty()) {
        warning(blocks_[b].line, "block " + quote(blocks_[b].name) +
                                     " is not in the order list; it is stored but never played");
      }
    }
    return positions;
  }

  // Gives each part that a block plays its chunk id, in order of first use
  // (block by block, track by track), so that ids run 1, 2, ... without gaps
  // as the format asks. Returns the id table, block by block.
  std::vector<std::array<std::uint16_t, k_max_tracks>> resolve_blocks() {
    std::vector<std::array<std::uint16_t, k_max_tracks>> ids(blocks_.size());
    std::uint16_t next_id = 1;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      block_def& block = blocks_[b];
      ids[b].fill(0);
      // Sorting by track makes the numbering of parts depend on the track numbers and not on the
      // order in which the block's lines were written.
      std::sort(block.tracks.begin(), block.tracks.end(),
                [](const block_track& x, const block_track& y) { return x.track < y.track; });
      for (const block_track& bt : block.tracks) {
        if (tracks_.line != 0 && bt.track >= tracks_.value) {
          error(bt.line, "track " + std::to_string(bt.track) + " does not exist: the song has " +
                             std::to_string(tracks_.value) + " tracks (0 to " +
                             std::to_string(tracks_.value - 1) + ")");
          continue;
        }
        // The table was filled with 0, so silent tracks and tracks the block does not mention both
        // end up with id 0.
        if (bt.part.empty()) continue;
        auto it = parts_.find(bt.part);
        if (it == parts_.end()) {
          error(bt.line, "part " + quote(bt.part) + " is not defined");
          continue;
        }
        // A part used again keeps its first id, so all its uses share one chunk. If block one
        // plays parts a and b and block two plays b and c, the ids are 1, 2 and 3.
        if (it->second.id == 0) it->second.id = next_id++;
        ids[b][static_cast<std::size_t>(bt.track)] = it->second.id;
      }
    }
    for (const std::string& name : part_order_) {
      if (parts_.at(name).id == 0) {
        warning(parts_.at(name).line, "part " + quote(name) +
                                          " is not played by any block; it is "
                                          "left out of the module");
      }
    }
    return ids;
  }

  // The chunk of each part, in id order. The player reads a chunk with as many
  // lines as the last block (highest block number) that plays it has, and every
  // block that plays it walks that chunk line by line: so the part must fit
  // into that block, no block that plays it may be longer, and a shorter part
  // is filled up with empty lines.
  std::vector<std::vector<std::uint8_t>> build_chunks() {
    std::vector<const part_def*> by_id;
    std::vector<std::string> names;
    for (const std::string& name : part_order_) {
      const part_def& p = parts_.at(name);
      if (p.id == 0) continue;
      // Parts come in order of definition, not of id, so the tables grow as needed. The ids have
      // no gaps and each belongs to a listed part, so no null entry remains after the loop.
      if (by_id.size() < p.id) {
        by_id.resize(p.id, nullptr);
        names.resize(p.id);
      }
      by_id[p.id - 1] = &p;
      names[p.id - 1] = name;
    }
    std::vector<std::vector<std::uint8_t>> chunks(by_id.size());
    for (std::size_t k = 0; k < by_id.size(); ++k) {
      const part_def& part = *by_id[k];
      const std::string& name = names[k];
      const block_def* sizing = nullptr;
      std::vector<const block_def*> players;
      for (const block_def& b : blocks_) {
        for (const block_track& bt : b.tracks) {
          if (bt.part == name) {
            // Overwritten by every later block that plays the part, so it ends as the last one.
            // The break counts a block once even if several of its tracks play the part.
            sizing = &b;
            players.push_back(&b);
            break;
          }
        }
      }
      // These cases were reported earlier; comparing lengths that are already known to be wrong
      // would only add misleading messages.
      if (sizing == nullptr || sizing->lines == 0 || part.too_long) continue;
      const long lines = sizing->lines;
      if (static_cast<long>(part.events.size()) > lines) {
        error(part.line, "part " + quote(name) + " has " + std::to_string(part.events.size()) +
                             " lines, but block " + quote(sizing->name) +
                             ", the last block that plays it, has " + std::to_string(lines) +
                             ": a module stores each part once, as long as the last block that "
                             "plays it");
        continue;
      }
      for (const block_def* b : players) {
        // For example, if a block of 64 lines comes first and one of 32 last, the part is stored
        // with 32 lines and the first block is reported. Defined the other way round, the part
        // gets 64 lines and both blocks fit.
        if (b->lines > lines) {
          error(b->line, "block " + quote(b->name) + " has " + std::to_string(b->lines) +
                             " lines and plays part " + quote(name) +
                             ", which the module stores "
                             "with " +
                             std::to_string(lines) + " lines, the length of block " +
                             quote(sizing->name) +
                             " (the last block that plays it); define the "
                             "longer block last");
        }
      }
      std::vector<std::uint8_t>& out = chunks[k];
      for (long line = 0; line < lines; ++line) {
        const std::size_t index = static_cast<std::size_t>(line);
        if (index < part.events.size()) {
          encode_event(part.events[index], out);
        } else {
          out.push_back(0);  // no note, nothing follows
        }
      }
    }
    return chunks;
  }

  // The shortest encoding: the note byte alone, or with the instrument byte,
  // or with the instrument byte (0 when there is no change) and effect pairs.
  static void encode_event(const event& ev, std::vector<std::uint8_t>& out) {
    // Note 49 alone is the byte 0x31. With instrument 3 it becomes 0xB1 0x03, and with vol=63
    // added it is 0xB1 0x83 0x0C 0x3F. The values stay below 128, so bit 7 is free for the flag.
    if (ev.effects.empty() && ev.instrument == 0) {
      out.push_back(ev.note);
      return;
    }
    out.push_back(static_cast<std::uint8_t>(ev.note | k_more_follows));
    if (ev.effects.empty()) {
      out.push_back(ev.instrument);
      return;
    }
    out.push_back(static_cast<std::uint8_t>(ev.instrument | k_more_follows));
    for (std::size_t i = 0; i < ev.effects.size(); ++i) {
      const bool last = i + 1 == ev.effects.size();
      // The flag goes on the effect number, never on the parameter, which needs all eight bits.
      // The last number has it clear, and that ends the list.
      out.push_back(static_cast<std::uint8_t>(ev.effects[i].number | (last ? 0 : k_more_follows)));
      out.push_back(ev.effects[i].parameter);
    }
  }

  // Tracks that the player never plays for the song's card type.
  void check_routing() {
    // Gives only warnings, as such a module can still be written. It needs both statements,
    // because the messages speak of the card type and point to their lines.
    if (tracks_.line == 0 || card_.line == 0) return;
    const long last_track = tracks_.value - 1;
    // "track 9 stays silent", "tracks 9 to 12 stay silent"
    auto silent = [](long first, long last) {
      return first == last ? "track " + std::to_string(first) + " stays silent"
                           : "tracks " + std::to_string(first) + " to " + std::to_string(last) +
                                 " stay silent";
    };
    if ((card_.value == 0 || card_.value == 1) && last_track > 8) {
      warning(tracks_.line, "card types 0 and 1 play tracks 0 to 8 only; " + silent(9, last_track));
    }
    if (card_.value == 2) {
      const long left = last_left_track_.value;
      // Tracks up to this one are on the left, the rest on the right. A value above 8 can only
      // come from a statement, the default being 0, so the line used below is a real one.
      if (left > 8 && last_track > 8) {
        warning(last_left_track_.line, "card type 2 plays at most 9 left tracks (0 to 8); " +
                                           silent(9, std::min(left, last_track)));
      }
      // With last_left_track 4 and 18 tracks, the right side plays tracks 5 to 13, and tracks 14
      // to 17 are reported as silent.
      if (last_track > left + 9) {
        warning(tracks_.line, "card type 2 plays at most 9 right tracks (" +
                                  std::to_string(left + 1) + " to " + std::to_string(left + 9) +
                                  "); " + silent(left + 10, last_track));
      }
    }
  }

  // Expects a score without errors: put cuts each value to one byte, and only the earlier range
  // checks ensure that nothing is lost. The parts of the layout follow one another without
  // padding, so the order of the calls is the format.
  void write_module(const std::vector<std::uint16_t>& positions,
                    const std::vector<std::array<std::uint16_t, k_max_tracks>>& track_ids,
                    const std::vector<std::vector<std::uint8_t>>& chunks) {
    std::vector<std::uint8_t>& out = result_.module;
    auto put = [&](long v) { out.push_back(static_cast<std::uint8_t>(v)); };
    auto put_text = [&](const std::string& s) {
      out.insert(out.end(), s.begin(), s.end());
      out.push_back(0);
    };
    out.insert(out.end(), k_magic.begin(), k_magic.end());
    out.push_back(0);
    put_text(name_);
    // Missing comment lines are written as empty strings, as the file always has all 14.
    for (std::size_t i = 0; i < k_comment_lines; ++i) {
      put_text(i < comments_.size() ? comments_[i] : std::string{});
    }
    const long default_tempo = 130;
    const long default_speed = 6;
    put(bd_.value);
    put(tracks_.value - 1);
    // Tests the line and not the value, since 0 is a value the score may give. The other settings
    // need no such test because their default is the 0 they start with.
    put(tempo_.line != 0 ? tempo_.value : default_tempo);
    put(speed_.line != 0 ? speed_.value : default_speed);
    put(card_.value);
    put(last_left_track_.value);
    put(static_cast<long>(instruments_.size()));
    for (const instrument_def& ins : instruments_) {
      put_text(ins.name);
      for (int r : ins.registers) put(r);
    }
    put(static_cast<long>(positions.size()) - 1);
    for (std::uint16_t p : positions) put(p);
    put(static_cast<long>(blocks_.size()) - 1);
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      // Counts are stored minus one, which is how 256 lines fit into a byte as 255. The same holds
      // for the tracks, positions and blocks, but not for the instruments, which may number 0.
      put(blocks_[b].lines - 1);
      for (long t = 0; t < tracks_.value; ++t) {
        const std::uint16_t id = track_ids[b][static_cast<std::size_t>(t)];
        // High byte first: id 258 is written as 1, 2.
        put(id >> 8);
        put(id & 0xFF);
      }
    }
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      // The size of the output so far is the offset at which the next chunk would start, so the
      // test has to come before the chunk is added.
      if (out.size() >= k_chunk_start_limit || chunks[k].size() > k_max_chunk_bytes) {
        error(0,
              "the module is too large: the player addresses its parts with 16 bits, so every "
              "part must start within the first 64 KiB of the file and be at most 65535 bytes "
              "long");
        return;
      }
      out.insert(out.end(), chunks[k].begin(), chunks[k].end());
    }
  }

  compile_result result_;

  context context_ = context::top;
  int open_line_ = 0;
  std::string open_name_;
  part_def* current_part_ = nullptr;    // null while the open part is a rejected one
  block_def* current_block_ = nullptr;  // likewise for blocks

  std::string name_;
  int name_line_ = 0;
  std::vector<std::string> comments_;
  std::size_t comment_bytes_ = 0;
  setting card_, tracks_, last_left_track_, bd_, tempo_, speed_;
  std::vector<instrument_def> instruments_;
  std::map<std::string, part_def> parts_;  // node-based: current_part_ stays valid
  std::vector<std::string> part_order_;    // part names in order of definition
  std::vector<block_def> blocks_;
  std::vector<order_entry> order_;
  std::vector<std::pair<int, long>> jumps_;  // line, position of every jump effect
};

}  // namespace

// A fresh compiler for each call, so no state passes from one score to the next.
compile_result compile_score(std::string_view text) {
  return compiler{}.run(text);
}

std::string format_diagnostic(std::string_view file_name, std::string_view kind,
                              const diagnostic& d) {
  std::string s(file_name);
  if (d.line > 0) s += ":" + std::to_string(d.line);
  s += ": ";
  s += kind;
  s += ": ";
  s += d.message;
  return s;
}

}  // namespace nuv_score
