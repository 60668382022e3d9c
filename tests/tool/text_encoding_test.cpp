// Text that reaches a terminal: every control character a terminal would
// obey is shown as an escape, and nothing else changes.
#include "song/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace nuv {

namespace {

TEST(escape_control_characters, shows_controls_and_keeps_the_rest) {
  struct row {
    std::string text;
    std::string shown;
  };
  const row rows[] = {
      {"plain name.nuv", "plain name.nuv"},
      // A file name that sets the window title and clears the screen.
      {"a\x1b]0;X\x07\x1b[2J.nuv", "a\\e]0;X\\x07\\e[2J.nuv"},
      {"tab\there\nnew\rline", "tab\\there\\nnew\\rline"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // C1 codes: U+009B (CSI) in UTF-8, and a lone byte 0x9B.
      {"x\xc2\x9b"
       "2J",
       "x\\xc2\\x9b2J"},
      {"x\x9b"
       "2J",
       "x\\x9b2J"},
      // Letters beyond ASCII, U+00A0 just past C1, and invalid UTF-8 that is
      // no control stay as they are.
      {"Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5", "Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5"},
      {"\xc2\xa0", "\xc2\xa0"},
      {"latin-1 caf\xe9", "latin-1 caf\xe9"},
      {"cut \xe2\xab", "cut \xe2\xab"},
      // A cut sequence's byte 0x80-0x9F is a C1 code to an 8-bit terminal.
      {"cut \xe2\x99", "cut \xe2\\x99"},
      {"back\\slash", "back\\slash"},
  };
  for (const row& r : rows) EXPECT_EQ(escape_control_characters(r.text), r.shown) << r.shown;
}

}  // namespace

}  // namespace nuv
