// ncurses behind the text grid: colours for the styles, wide characters,
// keys, resizes and Ctrl-Z.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include "platform/linux/curses/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/linux/curses/terminal_check.h"

namespace nuv {

namespace {

std::atomic<bool> g_suspend_requested{false};
struct sigaction g_previous_tstp {};

extern "C" void note_suspend(int) {
  g_suspend_requested.store(true);
}

// Colour pairs, one per colour used (pair 0 is the terminal's own).
enum colour_pair : short {
  k_pair_green = 1,
  k_pair_yellow,
  k_pair_red,
  k_pair_cyan,
  k_pair_magenta,
};

attr_t attributes_of(text_style style, bool colours, short& pair) {
  pair = 0;
  const auto with = [&](short p, attr_t a, attr_t without) {
    if (colours) {
      pair = p;
      return a;
    }
    return without;
  };
  switch (style) {
    case text_style::normal:
      return A_NORMAL;
    case text_style::dim:
      return A_DIM;
    case text_style::bold:
      return A_BOLD;
    case text_style::heading:
      return with(k_pair_cyan, A_BOLD, A_BOLD);
    case text_style::current:
      return A_REVERSE | A_BOLD;
    case text_style::muted:
      return with(k_pair_red, A_DIM, A_DIM);
    case text_style::warning:
      return with(k_pair_yellow, A_BOLD, A_BOLD);
    case text_style::meter_low:
      return with(k_pair_green, A_NORMAL, A_NORMAL);
    case text_style::meter_mid:
      return with(k_pair_yellow, A_NORMAL, A_NORMAL);
    case text_style::meter_high:
      return with(k_pair_red, A_BOLD, A_BOLD);
    case text_style::bar_done:
      return with(k_pair_cyan, A_BOLD, A_BOLD);
    case text_style::bar_todo:
      return A_DIM;
    case text_style::bar_mark:
      return with(k_pair_yellow, A_BOLD, A_BOLD);
    case text_style::bar_fade:
      return with(k_pair_magenta, A_DIM, A_DIM);
    case text_style::key:
      return with(k_pair_cyan, A_BOLD, A_BOLD);
    case text_style::paused:
      return with(k_pair_yellow, A_REVERSE | A_BOLD, A_REVERSE | A_BOLD);
  }
  return A_NORMAL;
}

}  // namespace

curses_terminal::~curses_terminal() {
  close();
}

bool curses_terminal::open(std::string* error) {
  if (open_) return true;
  std::setlocale(LC_ALL, "");
  unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // A terminal that cannot place the cursor (TERM=dumb, an unknown TERM)
  // could show no screen: found out before anything is sent to it.
  if (!terminal_can_place_cursor(STDOUT_FILENO, error)) return false;
  // Ours before ncurses starts, so that it leaves Ctrl-Z to us: its own
  // handler would redraw from whichever thread the signal lands on.
  struct sigaction old {};
  ::sigaction(SIGTSTP, nullptr, &old);
  catching_suspend_ = old.sa_handler != SIG_IGN;
  if (catching_suspend_) {
    struct sigaction ours {};
    ours.sa_handler = &note_suspend;
    ::sigemptyset(&ours.sa_mask);
    ours.sa_flags = SA_RESTART;
    ::sigaction(SIGTSTP, &ours, &g_previous_tstp);
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    if (catching_suspend_) ::sigaction(SIGTSTP, &g_previous_tstp, nullptr);
    catching_suspend_ = false;
    const char* term = std::getenv("TERM");
    if (error != nullptr)
      *error =
          std::string("cannot drive the terminal (TERM=") + (term != nullptr ? term : "") + ")";
    return false;
  }
  screen_ = screen;
  set_term(screen);
  open_ = true;
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(k_escape_delay_ms);
  // Each drawing is small: sent whole, not cut short to look for keys.
  typeahead(-1);
  curs_set(0);
  colours_ = has_colors();
  if (colours_) {
    start_color();
    use_default_colors();
    init_pair(k_pair_green, COLOR_GREEN, -1);
    init_pair(k_pair_yellow, COLOR_YELLOW, -1);
    init_pair(k_pair_red, COLOR_RED, -1);
    init_pair(k_pair_cyan, COLOR_CYAN, -1);
    init_pair(k_pair_magenta, COLOR_MAGENTA, -1);
  }
  all_ = true;
  return true;
}

void curses_terminal::close() {
  if (!open_) return;
  open_ = false;
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  std::fflush(stdout);
  if (catching_suspend_) ::sigaction(SIGTSTP, &g_previous_tstp, nullptr);
  catching_suspend_ = false;
}

int curses_terminal::width() const {
  return open_ ? COLS : 0;
}

int curses_terminal::height() const {
  return open_ ? LINES : 0;
}

key_press curses_terminal::read_key(int timeout_ms) {
  if (!open_) return {};
  wtimeout(stdscr, timeout_ms < 0 ? 0 : timeout_ms);
  wint_t ch = 0;
  const int got = wget_wch(stdscr, &ch);
  if (got == ERR) return {};
  if (got == KEY_CODE_YES) {
    switch (ch) {
      case KEY_LEFT:
        return key_press::of(key_press::left);
      case KEY_RIGHT:
        return key_press::of(key_press::right);
      case KEY_UP:
        return key_press::of(key_press::up);
      case KEY_DOWN:
        return key_press::of(key_press::down);
      case KEY_PPAGE:
        return key_press::of(key_press::page_up);
      case KEY_NPAGE:
        return key_press::of(key_press::page_down);
      case KEY_HOME:
        return key_press::of(key_press::home);
      case KEY_END:
        return key_press::of(key_press::end);
      case KEY_BTAB:
        return key_press::of(key_press::back_tab);
      case KEY_RESIZE:
        all_ = true;
        return key_press::of(key_press::resize);
      default:
        return key_press::of(key_press::other);
    }
  }
  if (ch == 27) {
    // A lone Esc, or the start of a sequence the terminal description does
    // not name (all its bytes are here by now): that one is no Esc.
    wtimeout(stdscr, 0);
    wint_t next = 0;
    if (wget_wch(stdscr, &next) == ERR) return key_press::of(key_press::escape);
    while (wget_wch(stdscr, &next) != ERR) {
    }
    return key_press::of(key_press::other);
  }
  return key_press::of(static_cast<char32_t>(ch));
}

void curses_terminal::redraw_all() {
  all_ = true;
}

void curses_terminal::show(const text_grid& grid) {
  if (!open_) return;
  const int rows = std::min(grid.height(), LINES);
  const int columns = std::min(grid.width(), COLS);
  const bool all = all_ || shown_.width() != grid.width() || shown_.height() != grid.height();
  if (all) {
    werase(stdscr);
    clearok(curscr, TRUE);
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const text_cell& cell = grid.at(r, c);
      // Only what changed (a wide character with the cell after it).
      if (!all && cell == shown_.at(r, c) &&
          (c + 1 >= columns || grid.at(r, c + 1) == shown_.at(r, c + 1)))
        continue;
      if (cell.ch == 0) continue;  // the right half of a wide character
      short pair = 0;
      const attr_t attributes = attributes_of(cell.style, colours_, pair);
      wchar_t text[2] = {static_cast<wchar_t>(cell.ch), 0};
      const int wide = cell.ch < 0x80 ? 1 : text_columns(cell.ch);
      // What the layout counted must be what the terminal shows.
      if (cell.ch < 0x20 || cell.ch == 0x7F ||
          (cell.ch >= 0x80 &&
           (!unicode_ || ::wcwidth(text[0]) != wide || (wide == 2 && c + 1 >= columns)))) {
        text[0] = L'?';
      }
      cchar_t out{};
      setcchar(&out, text, attributes, pair, nullptr);
      mvwadd_wch(stdscr, r, c, &out);
      if (text[0] == L'?' && wide == 2 && c + 1 < columns) {
        setcchar(&out, L" ", attributes, pair, nullptr);
        mvwadd_wch(stdscr, r, c + 1, &out);
      }
    }
  }
  wnoutrefresh(stdscr);
  doupdate();
  shown_ = grid;
  all_ = false;
}

bool curses_terminal::suspend_requested() const {
  return g_suspend_requested.load();
}

void curses_terminal::suspend() {
  g_suspend_requested.store(false);
  if (!open_ || !catching_suspend_) return;
  curs_set(1);
  endwin();
  std::fflush(stdout);
  // Stopped as Ctrl-Z stops any program, until fg (SIGCONT).
  struct sigaction ours {};
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  ::sigaction(SIGTSTP, &plain, &ours);
  ::raise(SIGTSTP);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // Back: the terminal in our mode again, everything drawn afresh.
  g_suspend_requested.store(false);
  reset_prog_mode();
  curs_set(0);
  clearok(curscr, TRUE);
  all_ = true;
  wrefresh(stdscr);
}

int terminal_columns(int fd) {
  winsize size{};
  if (::isatty(fd) != 1 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace nuv
