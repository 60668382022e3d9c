// How the listing subcommands print their --json output and finish stdout.
#pragma once
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace nuv {

// One object for one file, the array for several; a file name need not be
// UTF-8, so such bytes show as U+FFFD.
inline std::string json_listing(std::size_t file_count, const nlohmann::json& all) {
  const nlohmann::json& shown = file_count == 1 ? all[0] : all;
  return shown.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Flushes stdout; false (after a message) when the output could not be written.
inline bool finish_standard_output() {
  if (std::fflush(stdout) == 0) return true;
  std::perror("nuvtool: standard output");
  return false;
}

}  // namespace nuv
