// The order list laid out in time.
#include "tool/play/order_timeline.h"

#include <algorithm>

#include "engine/engine.h"

namespace nuv {

// With a loop, marks_ ends up holding everything before loop_clock + loop_clocks, and
// marks_[loop_first_] sits exactly at loop_clock. clock_of and index_at rely on both to compute
// later passes instead of storing them.
order_timeline::order_timeline(std::vector<mark> first_pass, std::uint64_t loop_clock,
                               std::uint64_t loop_clocks)
    : marks_(std::move(first_pass)), loop_clock_(loop_clock), loop_clocks_(loop_clocks) {
  std::stable_sort(marks_.begin(), marks_.end(),
                   [](const mark& a, const mark& b) { return a.clock < b.clock; });
  if (loop_clocks_ == 0) return;
  // Only the first pass: what lies beyond it comes round again as the loop.
  marks_.erase(std::remove_if(marks_.begin(), marks_.end(),
                              [&](const mark& m) { return m.clock >= loop_clock_ + loop_clocks_; }),
               marks_.end());
  const auto loop_start =
      std::lower_bound(marks_.begin(), marks_.end(), loop_clock_,
                       [](const mark& m, std::uint64_t clock) { return m.clock < clock; });
  // Marks at 0, 100 and 200 with a loop at 150 lasting 100 get a fourth at 150, carrying the
  // position of the mark at 100. The loop part then has at least one mark, so the divisions by
  // per_pass never meet zero.
  if (loop_start == marks_.end() || loop_start->clock != loop_clock_) {
    // The loop's start within an order position: where it begins again.
    mark start;
    start.clock = loop_clock_;
    if (loop_start != marks_.begin()) start.position = std::prev(loop_start)->position;
    marks_.insert(loop_start, start);
  }
  // Searched again because the insertion may have moved the vector's storage and made loop_start
  // invalid.
  loop_first_ = static_cast<std::size_t>(
      std::lower_bound(marks_.begin(), marks_.end(), loop_clock_,
                       [](const mark& m, std::uint64_t clock) { return m.clock < clock; }) -
      marks_.begin());
}

// Indices beyond the stored marks go on counting through the repeats. With marks 0, 100, 150, 200
// and a loop of 100 from 150, index 5 is one past the end: pass 1, second loop mark, 200 + 100 =
// 300. Without a loop there is nothing beyond the last mark.
std::optional<std::uint64_t> order_timeline::clock_of(std::uint64_t index) const {
  if (index < marks_.size()) return marks_[index].clock;
  if (loop_clocks_ == 0) return std::nullopt;
  const std::uint64_t per_pass = marks_.size() - loop_first_;
  const std::uint64_t past = index - marks_.size();
  const std::uint64_t pass = 1 + past / per_pass;
  return marks_[loop_first_ + past % per_pass].clock + pass * loop_clocks_;
}

// The inverse of clock_of: the index of the last mark at or before the clock, or -1 when the clock
// lies before the first mark.
std::int64_t order_timeline::index_at(std::uint64_t clock) const {
  const auto last_at_or_before = [&](std::size_t from, std::uint64_t c) {
    const auto it =
        std::upper_bound(marks_.begin() + static_cast<std::ptrdiff_t>(from), marks_.end(), c,
                         [](std::uint64_t v, const mark& m) { return v < m.clock; });
    return static_cast<std::int64_t>(it - marks_.begin()) - 1;
  };
  if (loop_clocks_ == 0 || clock < loop_clock_ + loop_clocks_) return last_at_or_before(0, clock);
  // Folds the clock back into the first pass. With the marks of clock_of's example, clock 320 is
  // in pass 1 and folds to 220, where mark 3 is the latest. The result is 4 + 0 * 2 + (3 - 2) = 5,
  // the mark at 300.
  const std::uint64_t pass = (clock - loop_clock_) / loop_clocks_;
  const std::uint64_t in_first = clock - pass * loop_clocks_;
  const std::int64_t i = last_at_or_before(loop_first_, in_first);
  const auto per_pass = static_cast<std::int64_t>(marks_.size() - loop_first_);
  return static_cast<std::int64_t>(marks_.size()) + static_cast<std::int64_t>(pass - 1) * per_pass +
         (i - static_cast<std::int64_t>(loop_first_));
}

std::optional<std::uint64_t> order_timeline::next_after(std::uint64_t frame) const {
  if (marks_.empty()) return std::nullopt;
  // A mark acts at frame ceil(clock / 24): it is at or before `frame` when
  // its clock is at most frame * 24.
  const std::int64_t here = index_at(frame * k_timer_clocks_per_frame);
  // Before the first mark here is -1, so the next index is 0 and the first mark itself is found.
  const auto clock = clock_of(static_cast<std::uint64_t>(here + 1));
  if (!clock) return std::nullopt;
  return frame_of_clock(*clock);
}

std::optional<std::uint64_t> order_timeline::previous_before(std::uint64_t frame) const {
  if (marks_.empty()) return std::nullopt;
  const std::int64_t here = index_at(frame * k_timer_clocks_per_frame);
  // Goes to the mark before the current one, not to the start of the current one. At or before the
  // first mark the index is held at 0, so the answer is the first mark, which need not be earlier
  // than the frame.
  const auto clock = clock_of(static_cast<std::uint64_t>(std::max<std::int64_t>(0, here - 1)));
  if (!clock) return std::nullopt;
  return frame_of_clock(*clock);
}

// Plays the song from where the engine stands and notes each change of order position, then puts
// the engine back. Marks before the engine's present tick are not collected, so a full timeline
// needs it at the start of the song.
order_timeline scan_order_timeline(engine& song, const song_length& length,
                                   std::uint64_t bound_clocks) {
  std::uint64_t end = bound_clocks;
  std::uint64_t loop_clock = 0;
  std::uint64_t loop_clocks = 0;
  if (length.ending == song_ending::loops) {
    end = std::min(end, length.end_clock);
    loop_clock = length.loop_clock;
    loop_clocks = length.loop_clocks();
  } else if (length.ending == song_ending::stops) {
    end = std::min(end, length.end_clock);
  }
  const engine::snapshot here = song.save();
  std::vector<order_timeline::mark> marks;
  // No order position is -1, so the first line start seen always makes a mark.
  int previous = -1;
  while (song.is_playing() && song.next_tick_clock() < end) {
    // Read before the tick runs, since afterwards next_tick_clock is that of the following tick.
    const std::uint64_t clock = song.next_tick_clock();
    song.run_tick();
    // After a line's first tick its tick count is 2.
    if (song.driver().accumulated_ticks != 2) continue;
    const engine_position at = song.position();
    // Lines within one position add no mark, and neither does a position that follows itself.
    if (at.order_position != previous) marks.push_back({clock, at.order_position, at.line});
    previous = at.order_position;
  }
  song.restore(here);
  // If the bound cut the scan short of the loop's end, the marks of the loop are incomplete and
  // must not be repeated. A loop from 100 to 500 under a bound of 400 is therefore treated as
  // none.
  if (loop_clocks != 0 && loop_clock + loop_clocks > end) loop_clocks = 0;
  return order_timeline(std::move(marks), loop_clock, loop_clocks);
}

}  // namespace nuv
