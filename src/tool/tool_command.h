// Subcommands of nuvtool register themselves here, one file each, so that the
// main program needs no list of them.
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace nuv {

// Exit status of nuvtool: 0 success, 1 a bad input file or failed output,
// 2 bad usage.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_failure = 1;
inline constexpr int k_exit_usage = 2;

// One line on standard error, as printf formats it, with every control
// character in it shown escaped (text_encoding.h): the file names and script
// text that messages quote come from users and must not act on a terminal.
[[gnu::format(printf, 1, 2)]] void print_error_line(const char* format, ...);

// For a subcommand that a stop signal (platform/linux/stop_signals.h) has
// interrupted once its unfinished files are gone: says so on stderr and
// returns 128 + the signal's number, upon which main ends the process by
// that signal.
int report_interrupted(const char* subcommand);

// Bad usage found after parsing: "nuvtool SUBCOMMAND: message" on stderr;
// returns k_exit_usage.
int usage_error(const char* subcommand, const std::string& message);

struct tool_command {
  const char* name;
  // Adds the subcommand to app; its callback stores the exit status.
  void (*add)(CLI::App& app, int& exit_status);
};

std::vector<tool_command>& tool_commands();

struct tool_command_registrar {
  explicit tool_command_registrar(tool_command command) { tool_commands().push_back(command); }
};

}  // namespace nuv
