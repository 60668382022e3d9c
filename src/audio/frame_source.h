// Where audio comes from: 16-bit stereo frames pulled from a source, so that
// the audio device, file rendering and the sound card know nothing of each
// other.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nuv {

// One frame is two signed 16-bit samples, left then right (the stereo
// outputs; FM channels are another matter).
inline constexpr std::size_t k_frame_samples = 2;

class frame_source {
 public:
  virtual ~frame_source() = default;
  // Fills `out` with exactly `frames` frames, interleaved left, right. A
  // source never runs dry: a song that has stopped still gives frames.
  virtual void read_frames(std::int16_t* out, std::size_t frames) = 0;
  // Frames per second of what read_frames delivers.
  virtual double frame_rate() const = 0;
};

// Another source as it is, its owner keeping it.
class borrowed_source final : public frame_source {
 public:
  explicit borrowed_source(frame_source& source) : source_(source) {}
  void read_frames(std::int16_t* out, std::size_t frames) override {
    source_.read_frames(out, frames);
  }
  double frame_rate() const override { return source_.frame_rate(); }

 private:
  frame_source& source_;
};

}  // namespace nuv
