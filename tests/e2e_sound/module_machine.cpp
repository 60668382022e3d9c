// Engine on the machine, for the sound probe and the in-process renders.
#include "module_machine.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "audio/resampler.h"
#include "platform/test/memory_file.h"

namespace nuv {

// Wires a song, a driver and an emulated machine together, then loads, plays and stops modules on
// them. load_and_play and stop touch the engine only between lock and unlock, while render_module
// builds a fresh machine and pulls its samples through a stream.
module_machine::module_machine() : tune(music) {
  music.attach_song(tune);
  music.connect(machine, machine);
}

bool module_machine::load_and_play(const std::vector<std::uint8_t>& file_bytes, tick_lock& lock) {
  memory_file file(file_bytes);
  lock.lock();
  const bool loaded = tune.load_nuv(file) == 1;
  if (loaded) {
    machine.select_card_type(tune.card_type);
    music.set_up_card();
    music.start_playing();
  }
  // A failed load skips the card and playback but still gets here, so the lock is released either
  // way.
  lock.unlock();
  return loaded;
}

void module_machine::stop(tick_lock& lock) {
  lock.lock();
  music.stop_playing();
  music.reset_card();
  lock.unlock();
}

std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::int16_t> render_module(const std::vector<std::uint8_t>& file_bytes, double rate,
                                        double seconds) {
  auto m = std::make_unique<module_machine>();
  no_tick_lock none;
  m->music.wedge_player();
  m->music.reset_card();
  if (!m->load_and_play(file_bytes, none)) return {};
  m->machine.start_ticks();
  std::string error;
  auto stream = make_stream_at_rate(m->machine, rate, &error);
  if (!stream) return {};
  // The cast drops a fractional frame; 4 seconds at 48000 Hz give 192000 frames, or 384000
  // interleaved values.
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<std::int16_t> out(frames * 2);
  stream->read_frames(out.data(), frames);
  return out;
}

}  // namespace nuv
