// The rules for the names of output files that nuvtool's subcommands share:
// an existing file is kept unless the user says otherwise, and a name's
// extension must agree with the format asked for.
#pragma once
#include <string>

namespace nuv {

// True when `path` names an existing regular file (a symbolic link to one
// included), which an output would replace. Devices and pipes are written
// in place and do not count.
bool is_existing_file(const std::string& path);

// The path with its extension (after the last dot of the file's name, if
// any) replaced by `extension` (with its dot).
std::string with_extension(const std::string& path, const std::string& extension);

// The extension of the file's name, lower case with its dot; "" for none.
std::string extension_of_name(const std::string& path);

}  // namespace nuv
