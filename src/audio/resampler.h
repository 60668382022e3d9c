// Rate conversion of a frame source with libsoxr (its high-quality recipe,
// 20-bit precision), 16-bit stereo in and out, pulled block by block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_source.h"

struct soxr;

namespace nuv {

class resampled_source final : public frame_source {
 public:
  // Null, with the reason in *error, when libsoxr refuses the two rates.
  static std::unique_ptr<resampled_source> create(frame_source& input, double output_rate,
                                                  std::string* error);
  ~resampled_source() override;
  resampled_source(const resampled_source&) = delete;
  resampled_source& operator=(const resampled_source&) = delete;

  void read_frames(std::int16_t* out, std::size_t frames) override;
  double frame_rate() const override { return output_rate_; }

  // How far, in output frames, the output lags the input: the filter's
  // group delay.
  double delay_frames() const;

 private:
  // Input frames pulled from the source per request of the resampler: the
  // most a live source gives ahead of what is heard (5 ms at the chips'
  // rate), so that a pause or a seek is heard soon. The output does not
  // depend on it.
  static constexpr std::size_t k_input_block = 256;
  // Output frames asked of the resampler at a time.
  static constexpr std::size_t k_output_block = 4096;
  // libsoxr (0.1.3 as packaged) reads a few bytes past the end of the
  // blocks it is given, input and output alike (8-byte loads at the last 4
  // bytes): it gets blocks of our own, longer by this many frames than it is
  // told, so that those reads stay in our memory, whoever owns the caller's.
  static constexpr std::size_t k_block_margin = 16;

  resampled_source(frame_source& input, double output_rate);
  static std::size_t pull_input(void* self, const void** data, std::size_t requested);

  frame_source& input_;
  double output_rate_;
  ::soxr* soxr_ = nullptr;
  std::vector<std::int16_t> input_block_;   // k_input_block frames and the margin
  std::vector<std::int16_t> output_block_;  // k_output_block frames and the margin
};

// The stream to play or write at `rate` frames per second: the source itself
// when the rate is the source's own (every sample unchanged), otherwise the
// source resampled. Null, with the reason in *error, for a rate that cannot be
// reached.
std::unique_ptr<frame_source> make_stream_at_rate(frame_source& source, double rate,
                                                  std::string* error);

}  // namespace nuv
