// Compiles a song score (a small text format, described in README.md beside
// this file) into the bytes of a NUV 1.0 module.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuv_score {

// One message about the score: the line it concerns (1-based; 0 when it is
// about the score as a whole) and what is wrong there.
struct diagnostic {
  int line = 0;
  std::string message;
};

struct compile_result {
  std::vector<std::uint8_t> module;  // the module's bytes; empty when errors is not
  std::vector<diagnostic> errors;
  std::vector<diagnostic> warnings;
  bool ok() const { return errors.empty(); }
};

// Compiles the whole score text. A score with errors yields no module; the
// errors come in the order of the lines they concern, as far as they can be
// found in one pass (a statement that fails to parse is skipped and checking
// goes on with the next one).
compile_result compile_score(std::string_view text);

// "FILE:LINE: KIND: MESSAGE", or "FILE: KIND: MESSAGE" for line 0, as a
// compiler prints it; kind is "error" or "warning".
std::string format_diagnostic(std::string_view file_name, std::string_view kind,
                              const diagnostic& d);

}  // namespace nuv_score
