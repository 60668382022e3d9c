// Console output on a file descriptor, normally standard output. Every line is
// flushed when it ends; on a terminal every piece of text is shown at once.
#pragma once
#include <string>
#include <string_view>

#include "platform/console.h"

namespace nuv {

class stdout_console final : public console {
 public:
  explicit stdout_console(int fd);
  stdout_console(const stdout_console&) = delete;
  stdout_console& operator=(const stdout_console&) = delete;
  ~stdout_console();

  void write_text(std::string_view text) override;
  void end_line() override;

  bool is_terminal() const { return is_terminal_; }

 private:
  void flush();

  int fd_;
  bool is_terminal_;
  std::string pending_;  // text of the current line not yet written
};

}  // namespace nuv
