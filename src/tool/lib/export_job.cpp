// Register stream capture into VGM and DRO writers.
#include "tool/lib/export_job.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "hw/pc_bus.h"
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
  pc_bus idle;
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

// Told of every register write at its bus time, and of each tick's start.
class capture_listener : public register_sink {
 public:
  // Tick `tick` is about to run; its handler starts at timer clock `start`.
  virtual void on_tick(std::uint64_t tick, std::uint64_t tick_clock, std::uint64_t start) = 0;

 protected:
  ~capture_listener() = default;
};

// Plays the ticks of the span, telling the listener; returns the timer clock
// where the span ends: where the handler of tick span.end_tick starts, or
// span.end_clock.
std::uint64_t capture(const std::vector<std::uint8_t>& module_bytes, const play_span& span,
                      capture_listener& listener) {
  auto machine = std::make_unique<pc_bus>();
  machine->set_sink(&listener);
  auto engine = std::make_unique<engine_run>(*machine, *machine);
  if (!engine->load(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  machine->select_card_type(engine->loaded_song().card_type);
  engine->start();
  machine->start_ticks();
  for (std::uint64_t tick = 1;; ++tick) {
    if (span.end_tick ? tick >= *span.end_tick : machine->next_tick_clock() >= span.end_clock) break;
    listener.on_tick(tick, machine->next_tick_clock(), machine->next_handler_start());
    machine->run_tick();
  }
  if (span.end_tick) return machine->next_handler_start();
  return std::max(span.end_clock, machine->bus_free_clock());
}

// The loop point goes before the first command of the loop's first tick,
// at the moment its handler starts: after any writes of the tick before it
// that ran late, so that the jump back replays exactly the loop's ticks.
class vgm_listener final : public capture_listener {
 public:
  vgm_listener(opl_hardware hardware, const play_span& span, byte_store& out)
      : writer_(hardware, out), span_(span) {}
  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    writer_.write(clock_to_vgm_samples(clock), reg, value);
  }
  void on_tick(std::uint64_t tick, std::uint64_t tick_clock, std::uint64_t start) override {
    if (marked_) return;
    const bool loop_here = span_.loop_tick ? tick == *span_.loop_tick
                                           : span_.loop_clock.has_value() && tick_clock >= *span_.loop_clock;
    if (!loop_here) return;
    writer_.mark_loop(clock_to_vgm_samples(start));
    loop_start_ = start;
    marked_ = true;
  }
  // The end, in samples, for a span that ends at timer clock `end`. A loop
  // that ends on the exact repeat lasts its own length rounded, so that a
  // player looping it is never more than a sample off from the song.
  std::uint64_t end_sample(std::uint64_t end) const {
    if (!marked_ || !span_.end_tick) return clock_to_vgm_samples(end);
    return clock_to_vgm_samples(loop_start_) + clock_to_vgm_samples(end - loop_start_);
  }
  vgm_writer& writer() { return writer_; }

 private:
  vgm_writer writer_;
  const play_span& span_;
  bool marked_ = false;
  std::uint64_t loop_start_ = 0;
};

// DRO counts whole milliseconds, and a tick's writes mostly share one. A
// note played again sends its channel's key-off, maybe an instrument, then
// the key-on: in one millisecond a DRO player would apply them together,
// and the chip would never see the key-off. Such a key-on, and with it what
// follows, moves to the next millisecond, so that the note is attacked
// again as on the card.
class dro_listener final : public capture_listener {
 public:
  dro_listener(opl_hardware hardware, byte_store& out) : writer_(hardware, out) { key_off_ms_.fill(k_no_key_off); }
  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    std::uint64_t ms = std::max(clock_to_milliseconds(clock), last_ms_);
    const unsigned r = reg & 0xFFu;
    if (r >= k_first_b0 && r <= k_last_b0) {
      const unsigned channel = ((reg >> 8) & 1u) * 9 + (r - k_first_b0);
      if ((value & k_key_on) == 0) {
        key_off_ms_[channel] = ms;
      } else if (key_off_ms_[channel] == ms) {
        ++ms;
      }
    }
    last_ms_ = ms;
    writer_.write(ms, reg, value);
  }
  void on_tick(std::uint64_t, std::uint64_t, std::uint64_t) override {}
  dro_writer& writer() { return writer_; }

 private:
  static constexpr unsigned k_first_b0 = 0xB0;  // key-on, block, F-number high bits
  static constexpr unsigned k_last_b0 = 0xB8;
  static constexpr std::uint8_t k_key_on = 0x20;
  static constexpr std::uint64_t k_no_key_off = ~std::uint64_t{0};

  dro_writer writer_;
  std::uint64_t last_ms_ = 0;
  std::array<std::uint64_t, 18> key_off_ms_;  // per FM channel: of its last key-off
};

}  // namespace

std::uint64_t clock_to_vgm_samples(std::uint64_t clock) { return scale_rounded(clock, k_vgm_sample_rate); }
std::uint64_t clock_to_milliseconds(std::uint64_t clock) { return scale_rounded(clock, 1000); }

void write_vgm(const std::vector<std::uint8_t>& module_bytes, const play_span& span,
               byte_store& out) {
  vgm_tags tags;
  const int card_type = card_type_of(module_bytes, &tags);
  vgm_listener listener(hardware_for_card_type(card_type), span, out);
  const std::uint64_t end = capture(module_bytes, span, listener);
  listener.writer().finish(listener.end_sample(end), tags);
}

void write_dro(const std::vector<std::uint8_t>& module_bytes, const play_span& span,
               byte_store& out) {
  dro_listener listener(hardware_for_card_type(card_type_of(module_bytes, nullptr)), out);
  const std::uint64_t end = capture(module_bytes, span, listener);
  listener.writer().finish(clock_to_milliseconds(end));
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
