// The stream at a rate for the browser build, which has no resampler: the
// browser plays the chips' own rate and converts it itself, so only the
// source's own rate is offered (every sample unchanged).
#include <cmath>

#include "audio/resampler.h"

namespace nuv {

namespace {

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

}  // namespace

std::unique_ptr<frame_source> make_stream_at_rate(frame_source& source, double rate,
                                                  std::string* error) {
  if (std::fabs(rate - source.frame_rate()) < 1e-9) {
    return std::make_unique<borrowed_source>(source);
  }
  if (error != nullptr) *error = "this build plays at the chips' own rate only";
  return nullptr;
}

}  // namespace nuv
