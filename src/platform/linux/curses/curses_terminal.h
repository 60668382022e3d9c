// The terminal of an interactive program through ncurses (its wide-character
// build): a screen shown from a text_grid, only what changed sent out; keys
// read with a deadline, a resize arriving as a key; and Ctrl-Z taken as a
// request that the program's loop carries out when it suits it (the sound
// threads never run terminal code from a signal).
#pragma once
#include <string>

#include "platform/text_screen.h"

namespace nuv {

class curses_terminal {
 public:
  // A lone Esc counts as a key after this long without another byte.
  static constexpr int k_escape_delay_ms = 25;

  curses_terminal() = default;
  ~curses_terminal();
  curses_terminal(const curses_terminal&) = delete;
  curses_terminal& operator=(const curses_terminal&) = delete;

  // Takes over standard input and output: keys one at a time without echo
  // (Ctrl-C still a signal), the cursor hidden, the screen cleared. False,
  // with the reason, when the terminal cannot be driven (an unknown TERM).
  // Ctrl-Z is caught from here on, unless the shell had it ignored.
  bool open(std::string* error);
  // The terminal as it was found; the shell's screen back. Safe to call
  // more than once.
  void close();
  bool is_open() const { return open_; }

  // Whether the terminal shows Unicode (a UTF-8 locale); otherwise
  // everything drawn must be ASCII.
  bool unicode() const { return unicode_; }
  int width() const;
  int height() const;

  // The next key, waiting up to `timeout_ms` (0: only one already typed).
  // An escape sequence that names no key gives `other`, never Esc.
  key_press read_key(int timeout_ms);

  // Shows the grid; cells the same as in the last one shown are not sent.
  void show(const text_grid& grid);
  // The next show() sends every cell (Ctrl-L, after a resize).
  void redraw_all();

  // Ctrl-Z has been pressed. suspend() then puts the terminal back, stops
  // the process as Ctrl-Z does, and on `fg` takes the terminal again and
  // has the next show() draw everything.
  bool suspend_requested() const;
  void suspend();

 private:
  bool open_ = false;
  bool unicode_ = false;
  bool colours_ = false;
  bool catching_suspend_ = false;
  void* screen_ = nullptr;  // ncurses' SCREEN
  text_grid shown_;
  bool all_ = true;
};

// Columns of the terminal on `fd`; 0 when it is no terminal.
int terminal_columns(int fd);

}  // namespace nuv
