// The playback loop: engine frames, resampling, the end and its fade.
#include "audio/playback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/resampler.h"

namespace nuv {

// The engine as a source of native frames.
class playback::engine_stream final : public frame_source {
 public:
  // The engine is held by reference, so it must outlive this stream; each frame read here moves
  // the song itself forward.
  explicit engine_stream(engine& song) : song_(song) {}
  void read_frames(std::int16_t* out, std::size_t frames) override { song_.render(out, frames); }
  double frame_rate() const override { return k_native_frame_rate; }

 private:
  engine& song_;
};

namespace {
// Output frames at `rate` for a count of native frames, and back, rounded
// to the nearest: the native rate is 14318180 / 288 frames per second.
std::uint64_t native_to_output(std::uint64_t native, std::uint32_t rate) {
  // The exact native rate, about 49715.9, is not a whole number, so the integer file rate stands
  // for it and counts pass unchanged. Otherwise 1000 native frames at 44100 give 887, and
  // output_to_native turns 887 back into 1000.
  if (rate == k_native_file_rate) return native;
  return (native * rate * opl3::k_clocks_per_frame + opl3::k_master_clock_hz / 2) /
         opl3::k_master_clock_hz;
}
std::uint64_t output_to_native(std::uint64_t frames, std::uint32_t rate) {
  if (rate == k_native_file_rate) return frames;
  // A rate of 0 would divide by zero here; set_rate turns 0 into the native file rate first.
  const std::uint64_t per = static_cast<std::uint64_t>(rate) * opl3::k_clocks_per_frame;
  return (frames * opl3::k_master_clock_hz + per / 2) / per;
}
}  // namespace

playback_plan plan_playback(const song_length& length, const play_request& request,
                            double fade_seconds, std::uint32_t rate) {
  playback_plan plan;
  plan.length = length;
  plan.rate = rate;
  // With no loop count, no time limit and a song that does not stop by itself, there is no end to
  // compute: span and the frame counts are left as built and must not be read.
  if (request.loops == 0 && !request.seconds && length.ending != song_ending::stops) {
    plan.endless = true;
    return plan;
  }
  // The end rounds up to whole frames: clock 48 needs 2 frames, clock 49 needs (49 + 23) / 24 = 3.
  plan.span = plan_span(length, request);
  // Frame n covers timer clocks 24n to 24n + 23: enough frames to reach the end.
  plan.native_frames =
      (plan.span.end_clock + k_timer_clocks_per_frame - 1) / k_timer_clocks_per_frame;
  // At most a day of frames times a rate of at most 384 kHz times 288
  // fits in 64 bits.
  plan.frames = native_to_output(plan.native_frames, rate);
  if (plan.span.song_still_playing && fade_seconds > 0) {
    const auto fade = static_cast<std::uint64_t>(std::llround(fade_seconds * rate));
    // A fade longer than the whole piece is cut to it, so that apply_fade can subtract it from
    // frames without wrapping.
    plan.fade_frames = std::min(fade, plan.frames);
  }
  return plan;
}

playback::playback(engine& song) : song_(song), native_(std::make_unique<engine_stream>(song)) {
  plan_ = plan_playback(song_.length(), request_, fade_seconds_, k_native_file_rate);
}

playback::playback(engine& song, const playback_plan& plan)
    : song_(song), plan_(plan), native_(std::make_unique<engine_stream>(song)) {
  if (plan_.rate != k_native_file_rate) {
    std::string ignored;
    resampled_ = make_stream_at_rate(*native_, static_cast<double>(plan_.rate), &ignored);
    if (!resampled_) plan_.rate = k_native_file_rate;
  }
}

playback::~playback() = default;

// The new stream is built before any member changes, so a refused rate leaves playback as it was.
bool playback::set_rate(std::uint32_t rate, std::string* error) {
  if (rate == 0) rate = k_native_file_rate;
  std::unique_ptr<frame_source> resampled;
  if (rate != k_native_file_rate) {
    resampled = make_stream_at_rate(*native_, static_cast<double>(rate), error);
    if (!resampled) return false;
  }
  // The old count was in frames of the old rate, so the place is taken afresh from the engine.
  // That includes frames the old resampler had pulled but not yet given out, which are dropped
  // with it.
  done_ = native_to_output(song_.position().frame, rate);
  resampled_ = std::move(resampled);
  plan_ = plan_playback(plan_.length, request_, fade_seconds_, rate);
  return true;
}

void playback::set_request(const play_request& request, double fade_seconds) {
  request_ = request;
  fade_seconds_ = fade_seconds;
  plan_ = plan_playback(plan_.length, request_, fade_seconds_, plan_.rate);
}

// Changes only the plan, so a later set_rate or set_request plans anew and loses this end. At
// 48000 with 480000 frames done, 2 seconds put the end at 576000; a zero or negative fade ends at
// once.
void playback::end_with_fade(double fade_seconds) {
  const auto fade =
      static_cast<std::uint64_t>(std::llround(std::max(0.0, fade_seconds) * plan_.rate));
  if (!plan_.endless && plan_.frames <= done_ + fade) return;  // ends sooner anyway
  plan_.endless = false;
  plan_.frames = done_ + fade;
  plan_.fade_frames = fade;
}

// Takes done_ as the number of the block's first frame, so render must call it before advancing
// done_.
void playback::apply_fade(std::int16_t* out, std::size_t frames) const {
  if (plan_.endless || plan_.fade_frames == 0) return;
  const std::uint64_t fade_start = plan_.frames - plan_.fade_frames;
  if (done_ + frames <= fade_start) return;
  // Gain falls as the square of the time left: smooth to the ear, and
  // exactly silent at the end.
  const double length = static_cast<double>(plan_.fade_frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint64_t frame = done_ + i;
    if (frame < fade_start) continue;
    // With a fade of 100 frames the first has 99 left, gain 0.9801, and the last has 0. The
    // subtraction cannot wrap because render never passes frames beyond the plan's end.
    const double left = static_cast<double>(plan_.frames - frame - 1) / length;
    const double gain = left * left;
    for (std::size_t c = 0; c < k_frame_samples; ++c) {
      out[k_frame_samples * i + c] =
          static_cast<std::int16_t>(std::lround(out[k_frame_samples * i + c] * gain));
    }
  }
}

std::size_t playback::render(std::int16_t* out, std::size_t frames) {
  // With 1000 planned and 900 done, a request for 512 gives 100, and later calls give 0. The inner
  // min keeps the subtraction from wrapping when a new plan ends before done_.
  if (!plan_.endless)
    frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(frames, plan_.frames - std::min(done_, plan_.frames)));
  if (frames == 0) return 0;
  frame_source& source = resampled_ ? *resampled_ : static_cast<frame_source&>(*native_);
  source.read_frames(out, frames);
  apply_fade(out, frames);
  done_ += frames;
  return frames;
}

void playback::seek_frame(std::uint64_t frame) {
  if (!plan_.endless) frame = std::min(frame, plan_.frames);
  song_.seek_frame(output_to_native(frame, plan_.rate));
  // The old resampler still holds input from before the seek, so a fresh one is made to keep that
  // from sounding at the new place.
  if (resampled_) {
    std::string ignored;
    resampled_ = make_stream_at_rate(*native_, static_cast<double>(plan_.rate), &ignored);
  }
  done_ = frame;
}

void playback::seek_seconds(double seconds) {
  // Written as a negation so that NaN also becomes 0 before llround.
  if (!(seconds > 0)) seconds = 0;
  seek_frame(static_cast<std::uint64_t>(std::llround(seconds * plan_.rate)));
}

}  // namespace nuv
