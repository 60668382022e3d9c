// Register stream capture and its VGM and DRO files.
#include "tool/lib/export_job.h"

#include <memory>
#include <stdexcept>

#include "tool/lib/dro_file.h"
#include "tool/lib/engine_run.h"
#include "tool/lib/song_facts.h"
#include "tool/lib/text_encoding.h"
#include "tool/lib/vgm_file.h"

namespace {

std::uint64_t scale_rounded(std::uint64_t clock, std::uint64_t rate) {
  // A day of timer clocks (1e11) times 44100 stays far inside 64 bits.
  return (clock * rate + k_timer_clock_hz / 2) / k_timer_clock_hz;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

const char* system_of(int card_type) {
  switch (card_type) {
    case 0:
      return "IBM PC, AdLib";
    case 1:
      return "IBM PC, Sound Blaster (OPL2)";
    case 2:
      return "IBM PC, Sound Blaster (dual OPL2)";
    case 3:
      return "IBM PC, Sound Blaster (OPL3)";
    default:
      return "IBM PC";
  }
}

}  // namespace

std::uint64_t clock_to_vgm_samples(std::uint64_t clock) { return scale_rounded(clock, k_vgm_sample_rate); }
std::uint64_t clock_to_milliseconds(std::uint64_t clock) { return scale_rounded(clock, 1000); }

register_stream capture_register_stream(const std::vector<std::uint8_t>& module_bytes, const play_span& span) {
  register_capture machine;
  auto engine = std::make_unique<engine_run>(machine, machine);
  register_stream stream;
  if (!engine->load(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  const song& s = engine->loaded_song();
  machine.select_card_type(s.card_type);
  engine->start();
  machine.start_ticks();
  while (machine.next_tick_clock() < span.end_clock) machine.run_tick();

  stream.hardware = machine.hardware();
  stream.card_type = s.card_type;
  stream.name = cp437_to_utf8(s.name);
  std::size_t at = 0;
  for (std::size_t i = 0; i < song::k_comment_lines && at < s.comment_bytes; ++i) {
    std::string line;
    while (at < s.comment_bytes && s.comment_lines[at] != '\0') line.push_back(s.comment_lines[at++]);
    ++at;
    if (!line.empty()) stream.comment.push_back(cp437_to_utf8(line));
  }
  stream.writes = std::move(machine.writes());
  stream.end_clock = span.end_clock;
  stream.loop_clock = span.loop_clock;
  return stream;
}

std::vector<std::uint8_t> make_vgm(const register_stream& stream) {
  vgm_writer writer(stream.hardware);
  bool loop_marked = false;
  for (const captured_write& w : stream.writes) {
    if (stream.loop_clock && !loop_marked && w.clock >= *stream.loop_clock) {
      writer.mark_loop(clock_to_vgm_samples(*stream.loop_clock));
      loop_marked = true;
    }
    writer.write(clock_to_vgm_samples(w.clock), w.reg, w.value);
  }
  if (stream.loop_clock && !loop_marked) writer.mark_loop(clock_to_vgm_samples(*stream.loop_clock));
  vgm_tags tags;
  tags.title = stream.name;
  tags.system = system_of(stream.card_type);
  tags.converter = "nuvtool";
  tags.notes = join_lines(stream.comment);
  return writer.finish(clock_to_vgm_samples(stream.end_clock), tags);
}

std::vector<std::uint8_t> make_dro(const register_stream& stream) {
  dro_writer writer(stream.hardware);
  for (const captured_write& w : stream.writes) writer.write(clock_to_milliseconds(w.clock), w.reg, w.value);
  return writer.finish(clock_to_milliseconds(stream.end_clock));
}
