// UTF-8 structure and control characters.
#include "fuzz/text_checks.h"

#include <cstdint>

#include "fuzz/fuzz_check.h"

namespace nuv {

namespace {

// Decodes one code point per round and checks it before moving on; empty text passes.
void check_code_points(std::string_view text, bool controls_allowed) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0xF0) {
      length = 4;
      code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
    } else {
      FUZZ_CHECK(lead < 0x80);  // not a continuation byte on its own
    }
    // Leads 0xF5 to 0xFF were taken as four-byte forms above and are refused here.
    FUZZ_CHECK(lead < 0xF5);
    // Must come before the continuation bytes are read, or a sequence cut off at the end would be
    // read past the text.
    FUZZ_CHECK(i + length <= text.size());
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      FUZZ_CHECK((next & 0xC0u) == 0x80u);
      // Each byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
      code = (code << 6) | (next & 0x3Fu);
    }
    // The shortest form only, and no surrogate halves.
    FUZZ_CHECK(length == 1 || (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
               (length == 4 && code >= 0x10000));
    FUZZ_CHECK(code < 0xD800 || code > 0xDFFF);
    // The lead check alone is not enough: F4 90 80 80 decodes to 0x110000.
    FUZZ_CHECK(code <= 0x10FFFF);
    // Tested on the decoded value because C1 controls take two bytes, such as C2 9B for 0x9B.
    if (!controls_allowed) FUZZ_CHECK(code >= 0x20 && code != 0x7F && (code < 0x80 || code > 0x9F));
    i += length;
  }
}

}  // namespace

void check_utf8(std::string_view text) {
  check_code_points(text, true);
}
void check_terminal_safe_utf8(std::string_view text) {
  check_code_points(text, false);
}

}  // namespace nuv
