// nuvtool: everything a user does with NUV modules besides listening live.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "nuv_version.h"
#include "platform/linux/standard_streams.h"
#include "tool/tool_command.h"

std::vector<tool_command>& tool_commands() {
  static std::vector<tool_command> commands;
  return commands;
}

int main(int argc, char** argv) {
  open_missing_standard_streams();
  CLI::App app{"nuvtool: inspect, render and export NUV 1.0 music modules"};
  app.set_version_flag("--version", std::string("nuvtool ") + NUV_VERSION);
  app.require_subcommand(1);
  app.failure_message(CLI::FailureMessage::help);

  auto& commands = tool_commands();
  std::sort(commands.begin(), commands.end(), [](const tool_command& a, const tool_command& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  int exit_status = k_exit_ok;
  for (const tool_command& command : commands) command.add(app, exit_status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? k_exit_ok : k_exit_usage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nuvtool: %s\n", e.what());
    return k_exit_failure;
  }
  return exit_status;
}
