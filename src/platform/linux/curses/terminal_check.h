// Whether a terminal can show a screen at all, asked of its terminfo
// description before anything is sent to it (apart from curses_terminal.cpp
// because <term.h> names its capabilities as macros: columns, lines, ...).
#pragma once
#include <string>

namespace nuv {

// True when the terminal on `fd` (as TERM names it) can place the cursor;
// otherwise false with the reason.
bool terminal_can_place_cursor(int fd, std::string* error);

}  // namespace nuv
