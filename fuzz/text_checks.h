// Text that the tools show a user from a hostile file: well-formed UTF-8 in
// which no byte of the file can act on a terminal.
#pragma once
#include <string_view>

namespace nuv {

// Aborts (as a fuzz finding) unless `text` is well-formed UTF-8: shortest
// forms, no surrogate halves, nothing above U+10FFFF.
void check_utf8(std::string_view text);
// The same, and no C0 or C1 control character or DEL either.
void check_terminal_safe_utf8(std::string_view text);

}  // namespace nuv
