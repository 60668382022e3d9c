// nuvtool: everything a user does with NUV modules besides listening live.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "nuv_version.h"
#include "platform/linux/standard_streams.h"
#include "platform/linux/stop_signals.h"
#include "song/text_encoding.h"
#include "tool/tool_command.h"
#include "tool/usage_error.h"

namespace nuv {

// The list is built on the first call, so it can be filled even while other static objects are
// still being initialized.
std::vector<tool_command>& tool_commands() {
  static std::vector<tool_command> commands;
  return commands;
}

void print_error_line(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list again;
  // The measuring pass uses up the argument list, so the second pass needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  // The extra byte is for the terminating zero, which lands on the one the string already keeps
  // after its characters.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // Escaping comes after formatting so that it covers the inserted arguments, and before the
  // newline is added so that this one stays real.
  const std::string line = escape_control_characters(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

int report_interrupted(const char* subcommand) {
  print_error_line("nuvtool %s: interrupted; unfinished files removed", subcommand);
  // The shell's convention for death by signal: SIGINT, number 2, gives 130. main recognizes an
  // interrupted command by this value.
  return 128 + stop_signal();
}

int usage_error(const char* subcommand, const std::string& message) {
  print_error_line("nuvtool %s: %s", subcommand, message.c_str());
  return k_exit_usage;
}

}  // namespace nuv

using namespace nuv;

int main(int argc, char** argv) {
  // Must precede anything that opens a file: a new file takes the lowest free descriptor, so with
  // stderr closed it could become descriptor 2 and receive the error lines.
  open_missing_standard_streams();
  CLI::App app{"nuvtool: inspect, render and export NUV 1.0 music modules"};
  app.set_version_flag("--version", std::string("nuvtool ") + NUV_VERSION);
  app.require_subcommand(1);

  auto& commands = tool_commands();
  // Sorting by name makes the order of the subcommands independent of the order in which they were
  // added to the list.
  std::sort(commands.begin(), commands.end(), [](const tool_command& a, const tool_command& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  int exit_status = k_exit_ok;
  for (const tool_command& command : commands) command.add(app, exit_status);

  // CLI11 runs the subcommand callbacks inside parse, so exceptions from a command's own work also
  // arrive here. Success derives from ParseError and has to be caught before it.
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // --help and --version: to stdout, as they are.
    return app.exit(e, std::cout, std::cerr) == 0 ? k_exit_ok : k_exit_usage;
  } catch (const CLI::ParseError& e) {
    // One line, which may quote an argument (escaped by print_error_line).
    print_error_line("%s", describe_usage_error(app, e).c_str());
    return k_exit_usage;
  } catch (const std::exception& e) {
    print_error_line("nuvtool: %s", e.what());
    return k_exit_failure;
  }
  // Both tests are needed: a command that finished with another status although a signal came
  // keeps that status.
  if (stop_signal() != 0 && exit_status == 128 + stop_signal()) return end_by_stop_signal();
  return exit_status;
}
