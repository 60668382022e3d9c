// A command line that the parser refuses, said in one line: which
// subcommand, what is wrong and what to do, without the help text.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace nuv {

// The line for `error`, thrown while `app` (nuvtool's) parsed its
// arguments; without the trailing newline.
std::string describe_usage_error(CLI::App& app, const CLI::ParseError& error);

}  // namespace nuv
