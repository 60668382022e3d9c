// nuvtool length: one line per module with how long it plays and where it
// loops, or JSON, for scripts that sort or time a collection.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/song_length.h"
#include "song/text_encoding.h"
#include "tool/lib/json_listing.h"
#include "tool/lib/length_json.h"
#include "tool/lib/length_text.h"
#include "tool/lib/loaded_module.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

// Finds how long each named module plays and reports it as a text line or a JSON object. Parsing
// fills the options and calls run, which collects the results of all files and writes them in one
// go at the end. Load errors are reported as they occur, and the remaining files are still
// measured.
struct length_options {
  std::vector<std::string> files;
  bool json = false;
};

// "file" is set first, then put_length_json adds its keys to the same object, so path and length
// sit side by side in one flat entry.
nlohmann::json length_json(const std::string& path, const song_length& length) {
  nlohmann::json j = {{"file", path}};
  put_length_json(j, length);
  return j;
}

int run(const length_options& options) {
  if (const auto problem = standard_input_problem(options.files)) {
    print_error_line("nuvtool length: %s", problem->c_str());
    return k_exit_usage;
  }
  int status = k_exit_ok;
  nlohmann::json all = nlohmann::json::array();
  std::string text;
  // On a terminal a file name shows its control characters escaped.
  const bool on_terminal = ::isatty(STDOUT_FILENO) == 1;
  for (const std::string& path : options.files) {
    loaded_module m;
    std::string error;
    if (!load_module(path, m, &error)) {
      print_error_line("nuvtool length: %s: %s", shown_module_name(path).c_str(), error.c_str());
      if (options.json) all.push_back({{"file", path}, {"error", error}});
      // Nothing sets this back, so one unreadable file makes the whole run fail even if later ones
      // succeed.
      status = k_exit_failure;
      continue;
    }
    const song_length length = find_song_length(m.bytes);
    if (options.json) {
      all.push_back(length_json(path, length));
    } else {
      // Escaping keeps a name with a newline in it on one line of the terminal; a pipe or file
      // gets the path's exact bytes, so that scripts can open it.
      text += (on_terminal ? escape_control_characters(path) : path) + ": " +
              describe_length(length) + "\n";
    }
  }
  // The loop adds to text only in text mode, so this assignment overwrites nothing.
  if (options.json) text = json_listing(options.files.size(), all);
  std::fputs(text.c_str(), stdout);
  return finish_standard_output() ? status : k_exit_failure;
}

void add_length(CLI::App& app, int& exit_status) {
  // Held by shared pointer, as parsing and the callback use the options after this function has
  // returned.
  auto options = std::make_shared<length_options>();
  CLI::App* sub = app.add_subcommand("length", "Show how long modules play and where they loop");
  sub->footer(
      "The engine plays each module without sound, tick by tick on the player's timer, until "
      "an effect stops it or a line starts again in a state it has started in before (same "
      "position, line, pending jump, speed and tempo): the loop runs from that first visit. "
      "Times follow every tempo change. The search gives up after an hour of song time.\n"
      "That is the musical loop. Where it differs, the exact repeat follows: the earliest tick "
      "from which the player's whole state (every channel's slides, vibrato and volume, the "
      "register shadows, the timer) repeats, and its period, a whole number of musical loops. "
      "From there on every port operation repeats, and exports loop there. JSON gives it as "
      "\"exact_repeat\" (null: none within the hour); absent, it is the musical loop.");
  sub->add_option("files", options->files, "NUV 1.0 module files ('-' for standard input)")
      ->type_name("FILE")
      ->required();
  sub->add_flag("--json", options->json,
                "Print JSON: one object for one file, an array for several");
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

// Registers the command while static objects are constructed, so it needs no call from elsewhere
// in this code.
const tool_command_registrar registrar{{"length", add_length}};

}  // namespace

}  // namespace nuv
