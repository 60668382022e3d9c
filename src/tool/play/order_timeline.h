// Where each order position starts in time, for the keys that step through
// the order list: the first pass of a song scanned once, and its loop
// repeated from there on for as long as the song plays.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/song_length.h"

namespace nuv {

class engine;

class order_timeline {
 public:
  struct mark {
    std::uint64_t clock = 0;  // timer clock of the tick that plays the line first
    std::uint16_t position = 0;
    std::uint16_t line = 0;
    friend bool operator==(const mark&, const mark&) = default;
  };

  order_timeline() = default;
  // Marks of the first pass in time order; a loop from `loop_clock` for
  // `loop_clocks` (0: the song does not loop), where the first pass ends.
  // The loop's start counts as a mark too.
  order_timeline(std::vector<mark> first_pass, std::uint64_t loop_clock, std::uint64_t loop_clocks);

  // The frame of the first mark after `frame`; nothing after the last one
  // of a song that does not loop.
  std::optional<std::uint64_t> next_after(std::uint64_t frame) const;
  // The frame of the mark before the one playing at `frame` (the first
  // one's own frame at the start of the song).
  std::optional<std::uint64_t> previous_before(std::uint64_t frame) const;

  const std::vector<mark>& first_pass() const { return marks_; }

 private:
  // Mark `index` of the endless sequence (the first pass, then the loop's
  // marks again and again), as a clock; nothing past the end.
  std::optional<std::uint64_t> clock_of(std::uint64_t index) const;
  // The index of the last mark at or before `clock`; -1 before the first.
  std::int64_t index_at(std::uint64_t clock) const;

  std::vector<mark> marks_;
  std::uint64_t loop_clock_ = 0;
  std::uint64_t loop_clocks_ = 0;
  std::size_t loop_first_ = 0;  // index in marks_ of the loop's first mark
};

// Scans an engine that has just opened its module (and is put back as it
// was) through the first pass of `length`: a mark wherever a line of
// another order position than the line before it starts, and at the song's
// first line. A song that neither stops nor loops is scanned up to
// `bound_clocks`.
order_timeline scan_order_timeline(engine& song, const song_length& length,
                                   std::uint64_t bound_clocks);

}  // namespace nuv
