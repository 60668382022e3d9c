// libsoxr in pull mode: it asks for input through a callback while it fills
// the caller's output block.
#include "audio/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace nuv {

// Turns a source's frames into frames at another rate, with libsoxr in control: read_frames asks
// it for output, and it calls pull_input for more input, which reads the source into input_block_.
// Objects come from create, because the constructor only sizes the blocks and leaves soxr_ null.
// make_stream_at_rate stands in front and leaves the resampler out when the rates already agree.
// The input is held by reference and must outlive the stream.
resampled_source::resampled_source(frame_source& input, double output_rate)
    : input_(input),
      output_rate_(output_rate),
      input_block_((k_input_block + k_block_margin) * k_frame_samples),
      output_block_((k_output_block + k_block_margin) * k_frame_samples) {}

std::unique_ptr<resampled_source> resampled_source::create(frame_source& input, double output_rate,
                                                           std::string* error) {
  // The negated test also refuses NaN, which fails both comparisons.
  if (!(output_rate >= 1000.0 && output_rate <= 1e6)) {
    if (error != nullptr) *error = "sample rate out of range";
    return nullptr;
  }
  // Owned from here on, so the failure return below frees the soxr handle through the destructor.
  std::unique_ptr<resampled_source> made(new resampled_source(input, output_rate));
  // No dither: the same input always gives the same output, and silence
  // stays exactly zero.
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t failure = nullptr;
  made->soxr_ = soxr_create(input.frame_rate(), output_rate, static_cast<unsigned>(k_frame_samples),
                            &failure, &io, &quality, &runtime);
  if (failure == nullptr) {
    // libsoxr keeps this object's address for its callbacks, so the object must stay where it is;
    // it lives on the heap and cannot be copied.
    failure =
        soxr_set_input_fn(made->soxr_, &resampled_source::pull_input, made.get(), k_input_block);
  }
  if (failure != nullptr) {
    if (error != nullptr) *error = failure;
    return nullptr;
  }
  return made;
}

resampled_source::~resampled_source() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

std::size_t resampled_source::pull_input(void* self, const void** data, std::size_t requested) {
  auto& me = *static_cast<resampled_source*>(self);
  // Capped so that a larger request cannot overrun input_block_.
  const std::size_t frames = std::min(requested, k_input_block);
  me.input_.read_frames(me.input_block_.data(), frames);
  *data = me.input_block_.data();
  return frames;
}

void resampled_source::read_frames(std::int16_t* out, std::size_t frames) {
  while (frames > 0) {
    const std::size_t asked = std::min(frames, k_output_block);
    // May give fewer frames than asked; the loop then asks again for the rest.
    const std::size_t done = soxr_output(soxr_, output_block_.data(), asked);
    if (done == 0) {
      // The resampler has failed (it never runs out of input): give silence
      // rather than stop the stream.
      std::fill(out, out + frames * k_frame_samples, std::int16_t{0});
      return;
    }
    std::copy_n(output_block_.data(), done * k_frame_samples, out);
    out += done * k_frame_samples;
    frames -= done;
  }
}

double resampled_source::delay_frames() const {
  return soxr_delay(soxr_);
}

std::unique_ptr<frame_source> make_stream_at_rate(frame_source& source, double rate,
                                                  std::string* error) {
  if (std::fabs(rate - source.frame_rate()) < 1e-9) {
    return std::make_unique<borrowed_source>(source);
  }
  return resampled_source::create(source, rate, error);
}

}  // namespace nuv
