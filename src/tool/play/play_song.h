// One module as nuvtool play plays it: read and opened on an engine, its
// length and order timeline found, its playback planned (so many passes of
// the loop, then the fade), what the screen shows of it, and exact seeking
// that keeps the audio device's lock only for moments: a second engine on
// the same module renders to the new place, and the playing engine takes
// its state.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/playback.h"
#include "engine/engine.h"
#include "platform/tick_lock.h"
#include "song/card_type.h"
#include "tool/play/order_timeline.h"

namespace nuv {

// A level meter's reading of one FM channel.
struct channel_level {
  bool key_on = false;
  float level = 0;  // 0 silent .. 1 full, linear in dB over k_meter_range_db
};
inline constexpr double k_meter_range_db = 48.0;
inline constexpr int k_play_channels = 18;

class play_song {
 public:
  // Reads and opens the module at `path`; null, with the reason ("cannot
  // open: ...", "not a NUV 1.0 module"), when it cannot be played.
  static std::unique_ptr<play_song> load(const std::string& path, std::string* error);
  ~play_song();
  play_song(const play_song&) = delete;
  play_song& operator=(const play_song&) = delete;

  const std::string& path() const { return path_; }
  // The song in memory: its blocks and order list do not change while it
  // plays, so the screen reads them without the lock.
  const song& module() const { return main_.loaded_song(); }
  const std::string& name() const { return name_; }  // UTF-8
  const std::vector<std::string>& comment() const {
    return comment_;
  }  // UTF-8, trailing blank lines dropped
  const std::string& card() const { return card_; }
  const song_length& length() const { return length_; }
  const order_timeline& timeline() const { return timeline_; }
  const std::array<track_route, song::k_max_tracks>& routes() const { return routes_; }
  int track_count() const { return track_count_; }
  int channel_count() const { return channel_count_; }
  int most_effects() const { return most_effects_; }

  // The engine and playback that the audio device pulls. While the device
  // runs, call them only with its lock held.
  engine& playing_engine() { return main_; }
  playback& play() { return *playback_; }

  // How long it plays: `loops` passes of its loop (0: for ever) and then a
  // fade of `fade_seconds`; a song that stops ends where it stops. When the
  // passes asked for are already over, it fades out from where it is.
  // With the lock held while the device runs.
  void plan(unsigned loops, double fade_seconds);

  // To native frame `frame` of the playback (clamped to its end), exactly.
  // Takes `lock` for the moments that touch the playing engine.
  void seek_to(std::uint64_t frame, tick_lock& lock);

  // The meters of channels 0 to count - 1 now; with the lock held.
  void read_levels(channel_level* out, int count) const;

 private:
  play_song() = default;

  std::string path_;
  std::vector<std::uint8_t> bytes_;
  engine main_;
  engine helper_;  // for seeks and the timeline scan
  std::unique_ptr<playback> playback_;
  song_length length_;
  order_timeline timeline_;
  std::string name_;
  std::vector<std::string> comment_;
  std::string card_;
  std::array<track_route, song::k_max_tracks> routes_{};
  int track_count_ = 0;
  int channel_count_ = 9;
  int most_effects_ = 0;
};

// The request that plays `loops` passes (0: for ever) and then a fade of
// `fade_seconds` after them: the fade comes on top of the passes.
play_request play_request_for(const song_length& length, unsigned loops, double fade_seconds);

}  // namespace nuv
