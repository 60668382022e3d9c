// Module text (names, comments) is 8-bit text of the DOS code page 437;
// users' terminals, JSON and GD3 tags want Unicode.
#pragma once
#include <string>
#include <string_view>

// Every byte as the DOS screen shows it: 0x20-0x7E as ASCII, the control
// codes 0x01-0x1F and 0x7F as their glyphs (so no byte of a module reaches
// a terminal as a control sequence), 0x80-0xFF as the code page's letters,
// symbols and box drawings. A 0 byte becomes U+0020.
char32_t cp437_to_unicode(unsigned char byte);
std::string cp437_to_utf8(std::string_view text);

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
