// The block loop from source to sink.
#include "audio/render_loop.h"

#include <algorithm>

// Moves frames through one stack block, so 2500 go as 1024, 1024 and 452; a block the sink refuses
// has already left the source but is not counted.
std::uint64_t pump_frames(frame_source& source, frame_sink& sink, std::uint64_t frames) {
  std::int16_t block[k_render_block_frames * k_channels];
  std::uint64_t done = 0;
  while (done < frames) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, k_render_block_frames));
    source.read_frames(block, n);
    if (!sink.write_frames(block, n)) break;
    done += n;
  }
  return done;
}
