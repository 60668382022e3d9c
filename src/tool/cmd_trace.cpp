// nuvtool trace: the player's exact port operations for one module, for
// checking the register stream against another model of the player.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tool/lib/loaded_module.h"
#include "tool/lib/module_file.h"
#include "tool/lib/trace_run.h"
#include "tool/option_checks.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

// The clock of a day-long song is far inside it; more ticks than a 32-bit
// count would be a mistake.
constexpr std::uint64_t k_largest_trace_ticks = 4294967295;

struct trace_options {
  std::string file;
  std::uint64_t ticks = k_default_trace_ticks;
  bool clocks = false;
};

int run(const trace_options& options) {
  if (const auto problem = standard_input_problem({options.file})) {
    print_error_line("nuvtool trace: %s", problem->c_str());
    return k_exit_usage;
  }
  // The module is read and checked whole before the first line: a file that
  // is no module gives no trace at all.
  loaded_module module;
  std::string error;
  if (!load_module(options.file, module, &error)) {
    print_error_line("nuvtool trace: %s: %s", shown_module_name(options.file).c_str(),
                     error.c_str());
    return k_exit_failure;
  }
  memory_file_reader reader(module.bytes);
  port_trace_writer trace(stdout, options.clocks);
  run_trace(reader, options.ticks, trace);
  const bool written = trace.flush();
  if (!written || std::fflush(stdout) != 0) {
    const int error_number = written ? errno : trace.error_number();
    print_error_line("nuvtool trace: cannot write to standard output: %s",
                     std::strerror(error_number));
    return k_exit_failure;
  }
  return k_exit_ok;
}

void add(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<trace_options>();
  CLI::App* sub =
      app.add_subcommand("trace", "Print every port operation of the player for one module");
  sub->footer(
      "The run: hooking the timer, chip reset, loading, set-up, the given number of ticks, stop, "
      "reset and unhooking. One line each, in lowercase hex: 'out PPPP VV' (a write), "
      "'in PPPP N' (N reads in a row), 'tick K' (the K-th tick begins). With --clocks the "
      "operations before playback starts are at clock 0, the timer starts with playback, each "
      "tick's handler starts when the timer fires or when the previous one has ended, whichever "
      "is later, and the closing operations start when the tick after the last would fire.");
  sub->add_option("file", options->file, "the module (.nuv; '-' for standard input)")
      ->type_name("FILE")
      ->required();
  sub->add_option("--ticks", options->ticks, "number of timer ticks to play (default 400)")
      ->type_name("N")
      ->check(whole_number(0, k_largest_trace_ticks));
  sub->add_flag("--clocks", options->clocks,
                "start each line with the timer clock (1193182 Hz) of its operation, each port "
                "operation taking one clock: a read run at its first read, a tick line at the "
                "moment the timer fires");
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

const tool_command_registrar registrar{{"trace", &add}};
}  // namespace

}  // namespace nuv
