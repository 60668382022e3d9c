// The player's list and commands.
#include "tool/play/play_session.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "hw/machine_clock.h"

namespace nuv {

namespace {

// The negated test sends NaN to 0 as well as zero and negative times, so llround never gets them.
std::uint64_t seconds_to_frames(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<std::uint64_t>(std::llround(seconds * k_native_frame_rate));
}

}  // namespace

// A loops setting of 0 means for ever, yet loop_count_ still gets a finite default, so that
// turning for ever off later has a number of passes to plan with.
play_session::play_session(std::vector<std::string> files, const play_settings& settings,
                           play_source& source, tick_lock& lock)
    : files_(std::move(files)),
      settings_(settings),
      source_(source),
      lock_(lock),
      failed_(files_.size(), false),
      volume_db_(
          std::clamp(settings.volume_db, play_source::k_lowest_db, play_source::k_highest_db)),
      forever_(settings.loops == 0),
      loop_count_(settings.loops == 0 ? k_default_loops : settings.loops) {
  std::lock_guard<tick_lock> hold(lock_);
  source_.set_volume_db(volume_db_);
}

// Members are destroyed after this body, so the source must let go of the playback here, while
// song_ still owns it.
play_session::~play_session() {
  std::lock_guard<tick_lock> hold(lock_);
  source_.set_playback(nullptr);
}

bool play_session::start() {
  return open_from(0, 1);
}

bool play_session::open_from(std::size_t from, int step) {
  for (std::size_t i = from; i<files_.size(); i = step> 0 ? i + 1 : i - 1) {
    if (failed_[i]) {
      // The index is unsigned: stepping down from 0 would wrap, so a backward search has to stop
      // here. From 2 with step -1 it tries 2, 1, 0 and ends.
      if (step < 0 && i == 0) break;
      continue;
    }
    if (on_loading) on_loading(files_[i]);
    std::string error;
    std::unique_ptr<play_song> next = play_song::load(files_[i], &error);
    if (!next) {
      // Remembered, so that a later pass over the list skips the file without loading or reporting
      // it again.
      failed_[i] = true;
      problems_.push_back({files_[i], error});
      if (on_problem) on_problem(problems_.back());
      if (step < 0 && i == 0) break;
      continue;
    }
    // Planned and moved to its start before the device sees it.
    next->plan(forever_ ? 0 : loop_count_, settings_.fade_seconds);
    if (settings_.start_seconds > 0) {
      // The device has no pointer to this song yet, so the seek can do without the real lock.
      no_tick_lock alone;
      next->seek_to(seconds_to_frames(settings_.start_seconds), alone);
    }
    std::unique_ptr<play_song> old;
    {
      // The song and the source's pointer change under one hold, so the device can't pull from a
      // song that is no longer current. Mutes and pause do not carry over to the new song.
      std::lock_guard<tick_lock> hold(lock_);
      old = std::move(song_);
      song_ = std::move(next);
      muted_ = 0;
      paused_ = false;
      source_.set_paused(false);
      source_.set_playback(&song_->play());
    }
    index_ = i;
    // The old song goes outside the lock (its engines are large).
    old.reset();
    return true;
  }
  return false;
}

std::uint32_t play_session::all_channels() const {
  const int count = song_ ? song_->channel_count() : k_play_channels;
  // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. 9 channels give
  // 0x1FF, 18 give 0x3FFFF.
  return count >= 32 ? ~0u : (1u << count) - 1;
}

void play_session::set_muted(std::uint32_t mask) {
  muted_ = mask & all_channels();
  std::lock_guard<tick_lock> hold(lock_);
  if (song_) song_->playing_engine().set_muted_channels(muted_);
}

void play_session::seek_by_seconds(int seconds) {
  std::uint64_t now = 0;
  {
    // Held just for the read, since seek_to takes the lock itself.
    std::lock_guard<tick_lock> hold(lock_);
    now = song_->play().frames_done();
  }
  const std::uint64_t distance = seconds_to_frames(std::abs(seconds));
  // Frames are unsigned, so going back further than the start must stop at 0: 1000 less 3000 gives
  // 0, not a huge number.
  const std::uint64_t target = seconds < 0 ? (now > distance ? now - distance : 0) : now + distance;
  song_->seek_to(target, lock_);
}

void play_session::step_order(int step) {
  std::uint64_t now = 0;
  {
    std::lock_guard<tick_lock> hold(lock_);
    now = song_->play().frames_done();
  }
  const order_timeline& timeline = song_->timeline();
  const auto target = step > 0 ? timeline.next_after(now) : timeline.previous_before(now);
  // With no order position on that side, the song plays on undisturbed.
  if (target) song_->seek_to(*target, lock_);
}

bool play_session::apply(const play_command& command) {
  if (command.action == play_action::quit) return false;
  // With no song playing, a request for the next file ends the player and other commands do
  // nothing.
  if (!song_) return command.action != play_action::next_file;
  switch (command.action) {
    case play_action::toggle_pause: {
      paused_ = !paused_;
      std::lock_guard<tick_lock> hold(lock_);
      source_.set_paused(paused_);
      break;
    }
    case play_action::seek:
      seek_by_seconds(command.value);
      break;
    case play_action::order_step:
      step_order(command.value);
      break;
    case play_action::next_file:
      return open_from(index_ + 1, 1);
    case play_action::previous_file:
      // On the first file, or when no earlier one loads, the present song restarts instead.
      if (index_ == 0 || !open_from(index_ - 1, -1)) song_->seek_to(0, lock_);
      break;
    case play_action::toggle_mute:
      // The check also keeps the shift within the mask; on a 9-channel song, values from 9 up do
      // nothing.
      if (command.value >= 0 && command.value < song_->channel_count())
        set_muted(muted_ ^ (1u << command.value));
      break;
    case play_action::solo:
      if (command.value >= 0 && command.value < song_->channel_count()) {
        // Solo is a mute mask of all the other channels: channel 2 of 9 gives 0x1FB. Repeating it
        // finds that same mask and unmutes everything; earlier mutes are not brought back.
        const std::uint32_t only = all_channels() & ~(1u << command.value);
        set_muted(muted_ == only ? 0 : only);
      }
      break;
    case play_action::unmute_all:
      set_muted(0);
      break;
    case play_action::volume_step: {
      volume_db_ = std::clamp(volume_db_ + command.value, play_source::k_lowest_db,
                              play_source::k_highest_db);
      std::lock_guard<tick_lock> hold(lock_);
      source_.set_volume_db(volume_db_);
      break;
    }
    case play_action::toggle_loop: {
      forever_ = !forever_;
      std::lock_guard<tick_lock> hold(lock_);
      song_->plan(forever_ ? 0 : loop_count_, settings_.fade_seconds);
      break;
    }
    default:
      break;
  }
  return true;
}

bool play_session::poll() {
  bool ended = false;
  {
    std::lock_guard<tick_lock> hold(lock_);
    // The null test comes first, as the later ones need a song.
    ended = song_ == nullptr || source_.ended() || song_->play().ended();
  }
  if (!ended) return true;
  // Reached with the lock released, because open_from loads files and takes the lock for the swap.
  return open_from(index_ + 1, 1);
}

play_live play_session::read_live() const {
  play_live live;
  if (!song_) return live;
  // One hold covers all the reads, so position, frame count and levels belong to the same moment.
  // Levels past the song's channel count stay at their silent default.
  std::lock_guard<tick_lock> hold(lock_);
  const engine& e = song_->playing_engine();
  live.position = e.position();
  live.frames_done = song_->play().frames_done();
  live.plan = song_->play().plan();
  live.muted = muted_;
  live.tempo = e.loaded_song().tempo;
  live.speed = e.loaded_song().speed;
  song_->read_levels(live.levels.data(), song_->channel_count());
  return live;
}

}  // namespace nuv
