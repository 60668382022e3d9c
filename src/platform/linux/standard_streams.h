// A program started with standard input, output or error closed: the next
// file it opens (the signal pipe, a module, an output file) would take that
// descriptor, and the console would read from or write into it.
#pragma once

namespace nuv {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a
// closed input reads as empty and closed outputs discard what is written.
// Call first thing in main, before anything else opens a descriptor.
void open_missing_standard_streams();

}  // namespace nuv
