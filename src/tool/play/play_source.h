// What the audio device pulls while nuvtool play runs: the frames of the
// song now playing, at the chips' rate, with the listener's volume, pause
// and the gap between songs. Pause and resume ramp over a few milliseconds,
// so neither clicks, and while paused the song is not pulled at all: its
// clock stands still.
//
// Every call, read_frames included, happens with the audio device's tick
// lock held (the device pulls under it; the foreground takes it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "audio/frame_source.h"
#include "audio/playback.h"

namespace nuv {

class play_source final : public frame_source {
 public:
  // Pause and resume fade over this many native frames (about 2.6 ms):
  // short against the 50 ms in which a pause must be silent, long enough
  // not to click.
  static constexpr std::size_t k_ramp_frames = 128;
  // A volume change glides over this many frames.
  static constexpr std::size_t k_gain_glide_frames = 512;
  // The range of --volume and the volume keys, in dB.
  static constexpr double k_lowest_db = -60.0;
  static constexpr double k_highest_db = 20.0;

  void read_frames(std::int16_t* out, std::size_t frames) override;
  double frame_rate() const override;

  // The song to play (null: silence). A new song starts unpaused-or-paused
  // as the source is, with no ramp, and clears ended().
  void set_playback(playback* song);
  playback* current() const { return song_; }

  void set_paused(bool paused);
  bool paused() const { return paused_; }

  // Volume in dB, clamped to the range above.
  void set_volume_db(double db);
  double volume_db() const { return volume_db_; }

  // The song has given its last frame (it ended by itself).
  bool ended() const { return ended_; }
  // Frames handed out since construction (silence included).
  std::uint64_t frames_given() const { return frames_given_; }

 private:
  playback* song_ = nullptr;
  bool paused_ = false;
  bool ended_ = false;
  // 0 silent .. k_ramp_frames full: where the pause ramp is.
  std::size_t ramp_ = k_ramp_frames;
  double volume_db_ = 0;
  double gain_ = 1.0;         // what the last frame was scaled by
  double target_gain_ = 1.0;  // where the glide goes
  double gain_step_ = 0;      // per frame
  std::uint64_t frames_given_ = 0;
};

}  // namespace nuv
