// The terminfo look-up of the terminal's cursor addressing.
#include "platform/linux/curses/terminal_check.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace nuv {

// Loads the terminfo entry, looks up its cup string and releases the entry before returning the
// answer.
bool terminal_can_place_cursor(int fd, std::string* error) {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  int status = 0;
  // With a status pointer, setupterm returns its failure; with null it would print a message and
  // exit the process.
  if (setupterm(nullptr, fd, &status) != OK) {
    if (error != nullptr) *error = "the terminal type '" + name + "' is unknown";
    return false;
  }
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable && error != nullptr)
    *error = "the terminal type '" + name + "' cannot place the cursor";
  return addressable;
}

}  // namespace nuv
