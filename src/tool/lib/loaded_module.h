// A module file read and loaded into a song of its own, for the subcommands
// that look at a song without playing it live.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "song/cursor_events.h"
#include "song/song.h"

struct loaded_module {
  std::string path;
  std::vector<std::uint8_t> bytes;  // the whole file
  std::unique_ptr<no_cursor_events> events;
  std::unique_ptr<song> the_song;
};

// Reads and loads `path`. On failure returns false and sets *error to the
// reason ("cannot open: No such file or directory", "not a NUV 1.0 module").
bool load_module(const std::string& path, loaded_module& out, std::string* error);
