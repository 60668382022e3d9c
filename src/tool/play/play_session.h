// The list of files nuvtool play goes through and what the keys do to it:
// the song now playing (handed to the audio device's source), pause,
// seeking, the order list, next and previous file, muting and solo,
// volume and the loop setting. Songs are loaded and dropped outside the
// device's lock; every touch of the playing song happens under it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/tick_lock.h"
#include "tool/play/play_keys.h"
#include "tool/play/play_song.h"
#include "tool/play/play_source.h"

namespace nuv {

struct play_settings {
  unsigned loops = 2;  // passes of the loop before the fade; 0 for ever
  double fade_seconds = 8;
  double start_seconds = 0;  // where each song starts
  double volume_db = 0;
};

// A file that could not be played, and why.
struct play_problem {
  std::string path;
  std::string reason;
};

// Where the song is and how it sounds now, read under the lock.
struct play_live {
  engine_position position;
  std::uint64_t frames_done = 0;  // of the playback (native frames)
  playback_plan plan;
  std::array<channel_level, k_play_channels> levels{};
  std::uint32_t muted = 0;
  std::uint16_t tempo = 0;  // as effects have left them
  std::uint16_t speed = 0;
};

class play_session {
 public:
  // Loops used when `l` turns looping for ever off and --loops was 0.
  static constexpr unsigned k_default_loops = 2;

  play_session(std::vector<std::string> files, const play_settings& settings, play_source& source,
               tick_lock& lock);
  ~play_session();
  play_session(const play_session&) = delete;
  play_session& operator=(const play_session&) = delete;

  // Told of each file before it loads (a slow one shows as loading) and of
  // each that fails.
  std::function<void(const std::string& path)> on_loading;
  std::function<void(const play_problem& problem)> on_problem;

  // Plays the first file that can be played. False when none can.
  bool start();
  // Carries out a key's command. False when the player is to end: quit, or
  // the next file asked for after the last.
  bool apply(const play_command& command);
  // Moves on once the song has ended by itself. False when the last one
  // has ended.
  bool poll();

  play_song* current() { return song_.get(); }
  const play_song* current() const { return song_.get(); }
  std::size_t file_index() const { return index_; }
  std::size_t file_count() const { return files_.size(); }
  const std::vector<play_problem>& problems() const { return problems_; }
  bool paused() const { return paused_; }
  double volume_db() const { return volume_db_; }
  bool forever() const { return forever_; }
  // The passes played when not for ever.
  unsigned loop_count() const { return loop_count_; }
  std::uint32_t muted() const { return muted_; }

  // The live figures, taken under the lock.
  play_live read_live() const;

 private:
  // Plays the first file that loads from `from` on, going by `step` (+1 or
  // -1). False (the present song left as it was) when none is left there.
  bool open_from(std::size_t from, int step);
  void set_muted(std::uint32_t mask);
  void seek_by_seconds(int seconds);
  void step_order(int step);
  std::uint32_t all_channels() const;

  std::vector<std::string> files_;
  play_settings settings_;
  play_source& source_;
  tick_lock& lock_;
  std::unique_ptr<play_song> song_;
  std::size_t index_ = 0;
  std::vector<play_problem> problems_;
  std::vector<bool> failed_;  // files_ that did not load
  bool paused_ = false;
  double volume_db_ = 0;
  bool forever_ = false;
  unsigned loop_count_ = k_default_loops;
  std::uint32_t muted_ = 0;
};

}  // namespace nuv
