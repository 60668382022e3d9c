// Console text output and the key wait.
#pragma once
#include <string_view>

namespace nuv {

class console {
 public:
  // Shows the text; on a terminal it is visible at once.
  virtual void write_text(std::string_view text) = 0;
  // Writes a line break and flushes.
  virtual void end_line() = 0;

 protected:
  ~console() = default;
};

class keyboard {
 public:
  // Blocks until one character is available and consumes exactly it.
  virtual void wait_key() = 0;

 protected:
  ~keyboard() = default;
};

}  // namespace nuv
