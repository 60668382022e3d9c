// Register stream capture into VGM and DRO writers.
#include "tool/lib/export_job.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "formats/dro_file.h"
#include "formats/vgm_file.h"
#include "hw/pit.h"
#include "song/text_encoding.h"
#include "tool/lib/song_facts.h"

namespace nuv {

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

// The song's name and comment for the GD3 tag.
vgm_tags tags_of(const song& s) {
  vgm_tags tags;
  tags.title = cp437_to_utf8(s.name);
  tags.system = system_of(s.card_type);
  tags.converter = "nuvtool";
  tags.notes = comment_tag_text(s);
  return tags;
}

// Runs the span's ticks: up to tick span.end_tick, or those that fire
// before span.end_clock. Returns where the span ends: where the handler of
// tick span.end_tick starts, or span.end_clock.
class span_capture : public capture_listener {
 public:
  explicit span_capture(const play_span& span) : span_(span) {}
  bool before_tick(std::uint64_t tick, std::uint64_t clock, std::uint64_t start) override {
    if (span_.end_tick ? tick >= *span_.end_tick : clock >= span_.end_clock) return false;
    on_tick(tick, clock, start);
    return true;
  }
  std::uint64_t run(engine& song) {
    const std::uint64_t end = song.capture(*this);
    return span_.end_tick ? end : span_.end_clock;
  }

 protected:
  virtual void on_tick(std::uint64_t tick, std::uint64_t clock, std::uint64_t start) = 0;
  const play_span& span_;
};

// The loop point goes before the first command of the loop's first tick,
// at the moment its handler starts: after any writes of the tick before it
// that ran late, so that the jump back replays exactly the loop's ticks.
class vgm_listener final : public span_capture {
 public:
  vgm_listener(opl_hardware hardware, const play_span& span, byte_store& out)
      : span_capture(span), writer_(hardware, out) {}
  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    writer_.write(clock_to_vgm_samples(clock), reg, value);
  }
  void on_tick(std::uint64_t tick, std::uint64_t tick_clock, std::uint64_t start) override {
    if (marked_) return;
    const bool loop_here = span_.loop_tick
                               ? tick == *span_.loop_tick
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
  bool marked_ = false;
  std::uint64_t loop_start_ = 0;
};

// DRO counts whole milliseconds, and a tick's writes mostly share one. A
// note played again sends its channel's key-off, maybe an instrument, then
// the key-on: in one millisecond a DRO player would apply them together,
// and the chip would never see the key-off. Every write keeps its own
// millisecond, except such a key-on: it moves to the next millisecond (after
// the other writes of its own), so that the note is attacked again as on the
// card.
class dro_listener final : public span_capture {
 public:
  dro_listener(opl_hardware hardware, const play_span& span, byte_store& out)
      : span_capture(span), writer_(hardware, out) {
    key_off_ms_.fill(k_no_key_off);
  }
  void on_register_write(std::uint64_t clock, std::uint16_t reg, std::uint8_t value) override {
    const std::uint64_t ms = clock_to_milliseconds(clock);
    const unsigned r = reg & 0xFFu;
    if (r >= k_first_b0 && r <= k_last_b0) {
      const unsigned channel = ((reg >> 8) & 1u) * 9 + (r - k_first_b0);
      if ((value & k_key_on) == 0) {
        key_off_ms_[channel] = ms;
      } else if (key_off_ms_[channel] == ms) {
        moved_.push_back({ms + 1, reg, value});
        return;
      }
    }
    write_moved_up_to(ms);
    writer_.write(ms, reg, value);
  }
  // The key-ons still held back, at the end.
  void finish(std::uint64_t end_ms) {
    write_moved_up_to(~std::uint64_t{0});
    writer_.finish(end_ms);
  }

 protected:
  void on_tick(std::uint64_t, std::uint64_t, std::uint64_t) override {}

 private:
  static constexpr unsigned k_first_b0 = 0xB0;  // key-on, block, F-number high bits
  static constexpr unsigned k_last_b0 = 0xB8;
  static constexpr std::uint8_t k_key_on = 0x20;
  static constexpr std::uint64_t k_no_key_off = ~std::uint64_t{0};

  struct held_write {
    std::uint64_t ms;
    std::uint16_t reg;
    std::uint8_t value;
  };

  // The moved key-ons due by `ms` go first: they were made before a write
  // of their new millisecond.
  void write_moved_up_to(std::uint64_t ms) {
    std::size_t done = 0;
    while (done < moved_.size() && moved_[done].ms <= ms) {
      writer_.write(moved_[done].ms, moved_[done].reg, moved_[done].value);
      ++done;
    }
    moved_.erase(moved_.begin(), moved_.begin() + static_cast<std::ptrdiff_t>(done));
  }

  dro_writer writer_;
  std::vector<held_write> moved_;             // key-ons moved on, in order
  std::array<std::uint64_t, 18> key_off_ms_;  // per FM channel: of its last key-off
};

}  // namespace

std::uint64_t clock_to_vgm_samples(std::uint64_t clock) {
  return scale_rounded(clock, k_vgm_sample_rate);
}
std::uint64_t clock_to_milliseconds(std::uint64_t clock) {
  return scale_rounded(clock, 1000);
}

void write_vgm(engine& song, const play_span& span, byte_store& out) {
  vgm_listener listener(hardware_for_card_type(song.loaded_song().card_type), span, out);
  const std::uint64_t end = listener.run(song);
  listener.writer().finish(listener.end_sample(end), tags_of(song.loaded_song()));
}

void write_dro(engine& song, const play_span& span, byte_store& out) {
  dro_listener listener(hardware_for_card_type(song.loaded_song().card_type), span, out);
  const std::uint64_t end = listener.run(song);
  listener.finish(clock_to_milliseconds(end));
}

namespace {
std::unique_ptr<engine> opened(const std::vector<std::uint8_t>& module_bytes) {
  auto song = std::make_unique<engine>();
  if (!song->open(module_bytes)) throw std::runtime_error("not a NUV 1.0 module");
  return song;
}
}  // namespace

std::vector<std::uint8_t> make_vgm(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span) {
  memory_store file;
  write_vgm(*opened(module_bytes), span, file);
  return std::move(file.bytes);
}

std::vector<std::uint8_t> make_dro(const std::vector<std::uint8_t>& module_bytes,
                                   const play_span& span) {
  memory_store file;
  write_dro(*opened(module_bytes), span, file);
  return std::move(file.bytes);
}

}  // namespace nuv
