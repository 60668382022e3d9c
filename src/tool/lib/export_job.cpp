// Register stream capture into VGM and DRO writers.
#include "tool/lib/export_job.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "tool/lib/dro_file.h"
#include "tool/lib/engine_run.h"
#include "tool/lib/register_capture.h"
#include "tool/lib/song_facts.h"
#include "tool/lib/text_encoding.h"
#include "tool/lib/vgm_file.h"

namespace {

std::uint64_t scale_rounded(std::uint64_t clock, std::uint64_t rate) {
  // A day of timer clocks (1e11) times 44100 stays far inside 64 bits.
  return (clock * rate + k_timer_clock_hz / 2) / k_timer_clock_hz;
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

// The module's card type read off the file without playing it.
int card_type_of(const std::vector<std::uint8_t>& module_bytes, vgm_tags* tags) {
  register_capture idle;
  engine_run engine(idle, idle);
  if (!engine.load(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  const song& s = engine.loaded_song();
  if (tags != nullptr) {
    tags->title = cp437_to_utf8(s.name);
    tags->system = system_of(s.card_type);
    tags->converter = "nuvtool";
    std::size_t at = 0;
    for (std::size_t i = 0; i < song::k_comment_lines && at < s.comment_bytes; ++i) {
      std::string line;
      while (at < s.comment_bytes && s.comment_lines[at] != '\0') line.push_back(s.comment_lines[at++]);
      ++at;
      if (line.empty()) continue;
      if (!tags->notes.empty()) tags->notes += '\n';
      tags->notes += cp437_to_utf8(line);
    }
  }
  return s.card_type;
}

// Plays every tick that begins before the end, telling the listener.
void capture(const std::vector<std::uint8_t>& module_bytes, const play_span& span, write_listener& listener) {
  auto machine = std::make_unique<register_capture>();
  machine->set_listener(&listener);
  auto engine = std::make_unique<engine_run>(*machine, *machine);
  if (!engine->load(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  machine->select_card_type(engine->loaded_song().card_type);
  engine->start();
  machine->start_ticks();
  while (machine->next_tick_clock() < span.end_clock) machine->run_tick();
}

class vgm_listener final : public write_listener {
 public:
  vgm_listener(opl_hardware hardware, std::optional<std::uint64_t> loop_clock, byte_store& out)
      : writer_(hardware, out), loop_clock_(loop_clock) {}
  void on_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    if (loop_clock_ && clock >= *loop_clock_) mark_loop();
    writer_.write(clock_to_vgm_samples(clock), reg, value);
  }
  void mark_loop() {
    if (!loop_clock_) return;
    writer_.mark_loop(clock_to_vgm_samples(*loop_clock_));
    loop_clock_.reset();
  }
  vgm_writer& writer() { return writer_; }

 private:
  vgm_writer writer_;
  std::optional<std::uint64_t> loop_clock_;  // until marked
};

class dro_listener final : public write_listener {
 public:
  dro_listener(opl_hardware hardware, byte_store& out) : writer_(hardware, out) {}
  void on_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    writer_.write(clock_to_milliseconds(clock), reg, value);
  }
  dro_writer& writer() { return writer_; }

 private:
  dro_writer writer_;
};

}  // namespace

std::uint64_t clock_to_vgm_samples(std::uint64_t clock) { return scale_rounded(clock, k_vgm_sample_rate); }
std::uint64_t clock_to_milliseconds(std::uint64_t clock) { return scale_rounded(clock, 1000); }

void write_vgm(const std::vector<std::uint8_t>& module_bytes, const play_span& span,
               byte_store& out) {
  vgm_tags tags;
  const int card_type = card_type_of(module_bytes, &tags);
  vgm_listener listener(hardware_for_card_type(card_type), span.loop_clock, out);
  capture(module_bytes, span, listener);
  listener.mark_loop();  // a loop point after the last write
  listener.writer().finish(clock_to_vgm_samples(span.end_clock), tags);
}

void write_dro(const std::vector<std::uint8_t>& module_bytes, const play_span& span,
               byte_store& out) {
  dro_listener listener(hardware_for_card_type(card_type_of(module_bytes, nullptr)), out);
  capture(module_bytes, span, listener);
  listener.writer().finish(clock_to_milliseconds(span.end_clock));
}

std::vector<std::uint8_t> make_vgm(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span) {
  memory_store file;
  write_vgm(module_bytes, span, file);
  return std::move(file.bytes);
}

std::vector<std::uint8_t> make_dro(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span) {
  memory_store file;
  write_dro(module_bytes, span, file);
  return std::move(file.bytes);
}
