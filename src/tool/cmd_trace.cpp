// nuvtool trace: the player's exact port operations for one module, for
// checking the register stream against another model of the player.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/linux/stdio_files.h"
#include "tool/lib/trace_run.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {
struct trace_options {
  std::string file;
  std::uint64_t ticks = k_default_trace_ticks;
  bool clocks = false;
};

int run(const trace_options& options) {
  stdio_file_opener opener;
  std::unique_ptr<file_reader> module = opener.open_for_reading(options.file.c_str());
  if (module == nullptr) {
    print_error_line("nuvtool trace: %s: couldn't open file", options.file.c_str());
    return k_exit_failure;
  }
  port_trace_writer trace(stdout, options.clocks);
  const bool loaded = run_trace(*module, options.ticks, trace);
  const bool written = trace.flush() && std::fflush(stdout) == 0;
  if (!loaded) {
    print_error_line("nuvtool trace: %s: not a NUV 1.0 module", options.file.c_str());
    return k_exit_failure;
  }
  if (!written) {
    print_error_line("nuvtool trace: error writing the trace to standard output");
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
  sub->add_option("FILE", options->file, "the module (.nuv)")->required();
  sub->add_option("--ticks", options->ticks, "number of timer ticks to play")
      ->default_val(k_default_trace_ticks)
      ->check(CLI::NonNegativeNumber);
  sub->add_flag("--clocks", options->clocks,
                "start each line with the timer clock (1193182 Hz) of its operation, each port "
                "operation taking one clock: a read run at its first read, a tick line at the "
                "moment the timer fires");
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

const tool_command_registrar registrar{{"trace", &add}};
}  // namespace

}  // namespace nuv
