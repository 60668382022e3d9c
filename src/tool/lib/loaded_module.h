// A module file read and loaded into a song of its own, for the subcommands
// that look at a song without playing it live.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "song/cursor_events.h"
#include "song/song.h"

namespace nuv {

struct loaded_module {
  std::string path;
  // The file up to the last byte the loader looked at: all that loading it
  // again reads, without whatever follows the module's last chunk.
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<no_cursor_events> events;
  std::unique_ptr<song> the_song;
};

// Reads and loads `path`. On failure returns false and sets *error to the
// reason ("cannot open: No such file or directory", "not a NUV 1.0 module").
// Whatever the file holds beyond what the loader reads is let go at once, so
// that many modules loaded side by side (a batch render) cost what their
// songs need, however the files are padded.
// `path` may be "-" for standard input.
bool load_module(const std::string& path, loaded_module& out, std::string* error);

// How messages name a module file: "standard input" for "-", else the path.
std::string shown_module_name(const std::string& path);

// What is wrong with reading these module files, when one is "-": standard
// input named twice (it can be read once) or a terminal (nothing would come
// but what is typed). Nothing when the files can be read.
std::optional<std::string> standard_input_problem(const std::vector<std::string>& paths);

}  // namespace nuv
