// The stream at a rate for the browser build, which has no resampler: the
// browser plays the chips' own rate and converts it itself, so only the
// source's own rate is offered (every sample unchanged).
#include <cmath>

#include "audio/resampler.h"

namespace nuv {

std::unique_ptr<frame_source> make_stream_at_rate(frame_source& source, double rate,
                                                  std::string* error) {
  if (std::fabs(rate - source.frame_rate()) < 1e-9) {
    return std::make_unique<borrowed_source>(source);
  }
  if (error != nullptr) *error = "this build plays at the chips' own rate only";
  return nullptr;
}

}  // namespace nuv
