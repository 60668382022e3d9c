// Pause, volume and the end of a song, between the playback and the device.
#include "tool/play/play_source.h"

#include <algorithm>
#include <cmath>

#include "hw/machine_clock.h"

namespace nuv {

double play_source::frame_rate() const {
  return k_native_frame_rate;
}

void play_source::set_playback(playback* song) {
  song_ = song;
  ended_ = false;
  ramp_ = paused_ ? 0 : k_ramp_frames;
}

void play_source::set_paused(bool paused) {
  paused_ = paused;
}

void play_source::set_volume_db(double db) {
  volume_db_ = std::clamp(db, k_lowest_db, k_highest_db);
  target_gain_ = std::pow(10.0, volume_db_ / 20.0);
  gain_step_ = (target_gain_ - gain_) / static_cast<double>(k_gain_glide_frames);
}

void play_source::read_frames(std::int16_t* out, std::size_t frames) {
  frames_given_ += frames;
  // How much to pull: all of it while playing (or ramping in), the rest of
  // the ramp down when a pause has just come, nothing once paused.
  std::size_t pulled = song_ == nullptr || ended_ ? 0 : frames;
  if (paused_) pulled = std::min(pulled, ramp_);
  const std::size_t got = pulled == 0 ? 0 : song_->render(out, pulled);
  // Silence after what the song gave.
  std::fill(out + got * k_frame_samples, out + frames * k_frame_samples, std::int16_t{0});
  if (pulled == 0) return;
  if (got < pulled || song_->ended()) ended_ = true;

  for (std::size_t i = 0; i < got; ++i) {
    if (gain_ != target_gain_) {
      gain_ += gain_step_;
      if ((gain_step_ >= 0 && gain_ > target_gain_) || (gain_step_ <= 0 && gain_ < target_gain_))
        gain_ = target_gain_;
    }
    // The pause ramp: down one step a frame while paused, up while playing.
    if (paused_) {
      if (ramp_ > 0) --ramp_;
    } else if (ramp_ < k_ramp_frames) {
      ++ramp_;
    }
    const double ramp = static_cast<double>(ramp_) / static_cast<double>(k_ramp_frames);
    const double g = gain_ * ramp * ramp;
    if (g == 1.0) continue;
    for (std::size_t c = 0; c < k_frame_samples; ++c) {
      const double v = std::round(out[k_frame_samples * i + c] * g);
      out[k_frame_samples * i + c] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
}

}  // namespace nuv
