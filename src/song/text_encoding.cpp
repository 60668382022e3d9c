// Code page 437 and the UTF conversions.
#include "song/text_encoding.h"

#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace nuv {

namespace {

// Glyphs of the control codes 0x00-0x1F as the DOS screen draws them.
constexpr std::array<char16_t, 32> k_low_glyphs = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};

// 0x80-0xFF: accented letters, currency, box drawing, Greek and maths.
constexpr std::array<char16_t, 128> k_high_glyphs = {
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

constexpr char32_t k_replacement = 0xFFFD;

// Writes a backslash, an x and two lower-case hex digits, high half first: 0x9B becomes \x9b.
void append_byte_escape(std::string& out, unsigned char byte) {
  static constexpr char k_hex[] = "0123456789abcdef";
  out += "\\x";
  out.push_back(k_hex[byte >> 4]);
  out.push_back(k_hex[byte & 0x0F]);
}

}  // namespace

// The high table starts at 0x80, so byte 0x81 reads entry 1, U+00FC. The test for 0x7F must come
// before the ASCII return, which would pass it on as the DEL control code.
char32_t cp437_to_unicode(unsigned char byte) {
  if (byte < 0x20) return k_low_glyphs[byte];
  if (byte == 0x7F) return 0x2302;  // house
  if (byte < 0x80) return byte;
  return k_high_glyphs[byte - 0x80u];
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_utf8(out, cp437_to_unicode(static_cast<unsigned char>(c)));
  return out;
}

// Decodes one sequence per pass, chosen by its lead byte. c starts as U+FFFD and length as 1, so a
// byte that fits no branch gives one U+FFFD and decoding resumes at the next byte: E2 82 at the
// end of the text gives two of them.
std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t c = k_replacement;
    std::size_t length = 1;
    // Checks the bounds as well as the 10xxxxxx pattern. The bits helper checks neither, so it may
    // be called only for a k that has passed here.
    auto continuation = [&](std::size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](std::size_t k) {
      return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F);
    };
    if (b0 < 0x80) {
      c = b0;
    } else if ((b0 & 0xE0) == 0xC0 && continuation(1)) {
      c = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
      length = 2;
      // Overlong forms are caught by value: C0 80 decodes to 0, below 0x80, and becomes a single
      // U+FFFD because both bytes are consumed.
      if (c < 0x80) c = k_replacement;
    } else if ((b0 & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
      c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
      length = 3;
      // Surrogate values are refused along with overlong forms. E2 82 AC gives 0x2000 | 0x80 |
      // 0x2C = 0x20AC and passes.
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = k_replacement;
    } else if ((b0 & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
      c = (static_cast<char32_t>(b0 & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      length = 4;
      if (c < 0x10000 || c > 0x10FFFF) c = k_replacement;
    }
    if (c >= 0x10000) {
      // Values past 16 bits are split into a surrogate pair: 0x1F600 leaves v = 0xF600, whose
      // upper bits give 0xD83D and lower ten bits 0xDE00.
      const char32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate counts only with a low one right after it; D83D DE00 joins to 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A half without its partner falls to the next branch and
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      // The low half is already used, so the loop must not meet it again as a lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = k_replacement;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char32_t c = 0;
    const std::size_t length = utf8_sequence_at(text, at, &c);
    if (length == 0) {
      // Outside UTF-8 a byte 0x80-0x9F is itself a C1 code to an 8-bit terminal.
      if (byte >= 0x80 && byte <= 0x9F) {
        append_byte_escape(out, byte);
      } else {
        out.push_back(static_cast<char>(byte));
      }
      ++at;
      continue;
    }
    // These four named escapes must be tested before the C0 range below, which would otherwise
    // turn them into hex escapes.
    if (c == 0x1B) {
      out += "\\e";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Escapes the bytes of the sequence, not the code point: U+0085 is stored as C2 85 and comes
      // out as \xc2\x85.
      for (std::size_t k = 0; k < length; ++k)
        append_byte_escape(out, static_cast<unsigned char>(text[at + k]));
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace nuv
