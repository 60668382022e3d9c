// Reading and loading a module for inspection.
#include "tool/lib/loaded_module.h"

#include <unistd.h>

#include <algorithm>

#include "tool/lib/module_file.h"

namespace nuv {

// Reads a module's bytes and parses them into a song kept beside them, with failures reported as
// text. A separate check on the list of paths finds out whether standard input can be used at all.
bool load_module(const std::string& path, loaded_module& out, std::string* error) {
  out.path = path;
  std::string reason;
  if (!read_module_file(path, out.bytes, &reason)) {
    if (error != nullptr) *error = "cannot open: " + reason;
    return false;
  }
  // The song is constructed on the events object, so that has to exist first. Being declared first
  // in loaded_module, it is also destroyed after the song.
  out.events = std::make_unique<no_cursor_events>();
  out.the_song = std::make_unique<song>(*out.events);
  memory_file_reader reader(out.bytes);
  if (out.the_song->load_nuv(reader) != 1) {
    if (error != nullptr) *error = "not a NUV 1.0 module";
    return false;
  }
  out.bytes.resize(static_cast<std::size_t>(reader.reached()));
  // Shrinking the size alone would keep the capacity of the full read.
  out.bytes.shrink_to_fit();
  return true;
}

std::string shown_module_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

std::optional<std::string> standard_input_problem(const std::vector<std::string>& paths) {
  const auto uses = std::count(paths.begin(), paths.end(), "-");
  if (uses == 0) return std::nullopt;
  if (uses > 1)
    return std::string("- (standard input) is named more than once; it can be read once");
  if (::isatty(STDIN_FILENO) == 1)
    return std::string("standard input is a terminal; pipe a module into it or name a file");
  return std::nullopt;
}

}  // namespace nuv
