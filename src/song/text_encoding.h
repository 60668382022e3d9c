// Module text (names, comments) is 8-bit text of the DOS code page 437;
// users' terminals, JSON and GD3 tags want Unicode. Text from outside (file
// names) may hold control characters that a terminal would obey.
#pragma once
#include <string>
#include <string_view>

namespace nuv {

// Every byte as the DOS screen shows it: 0x20-0x7E as ASCII, the control
// codes 0x01-0x1F and 0x7F as their glyphs (so no byte of a module reaches
// a terminal as a control sequence), 0x80-0xFF as the code page's letters,
// symbols and box drawings. A 0 byte becomes U+0020.
char32_t cp437_to_unicode(unsigned char byte);
std::string cp437_to_utf8(std::string_view text);

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// The text with every character that a terminal takes as a control shown
// as an escape instead: ESC as \e, tab, newline and carriage return as \t,
// \n and \r, the other C0 codes and DEL as \xNN, and the C1 codes (U+0080
// to U+009F, and the bytes 0x80-0x9F outside a UTF-8 sequence) as \xNN per
// byte. Everything else, invalid UTF-8 included, is left as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace nuv
