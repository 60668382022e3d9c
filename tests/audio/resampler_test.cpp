// Rate conversion and the render loop: native rate passes every sample
// unchanged; resampled audio keeps pitch, level, channel separation and the
// long-run frame ratio.
#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace nuv {

namespace {

constexpr double k_native = 14318180.0 / 288.0;

// A sine on the left, another (or nothing) on the right, counting what is read.
class sine_source final : public frame_source {
 public:
  sine_source(double left_hz, double right_hz, double amplitude)
      : left_hz_(left_hz), right_hz_(right_hz), amplitude_(amplitude) {}
  void read_frames(std::int16_t* out, std::size_t frames) override {
    for (std::size_t i = 0; i < frames; ++i, ++n_) {
      const double t = static_cast<double>(n_) / k_native;
      out[2 * i] = sample(left_hz_, t);
      out[2 * i + 1] = sample(right_hz_, t);
    }
  }
  double frame_rate() const override { return k_native; }
  std::uint64_t frames_read() const { return n_; }

 private:
  std::int16_t sample(double hz, double t) const {
    if (hz == 0) return 0;
    return static_cast<std::int16_t>(
        std::lround(amplitude_ * std::sin(2 * std::numbers::pi * hz * t)));
  }
  double left_hz_, right_hz_, amplitude_;
  std::uint64_t n_ = 0;
};

std::vector<double> channel(const std::vector<std::int16_t>& frames, std::size_t which,
                            std::size_t skip) {
  std::vector<double> one;
  for (std::size_t i = 2 * skip + which; i < frames.size(); i += 2) one.push_back(frames[i]);
  return one;
}

// Frequency from the count and spacing of rising zero crossings.
double measured_hz(const std::vector<double>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

double rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace

TEST(resampler, native_rate_passes_samples_unchanged) {
  sine_source a(441, 1234, 20000);
  sine_source b(441, 1234, 20000);
  std::string error;
  auto stream = make_stream_at_rate(a, k_native, &error);
  ASSERT_TRUE(stream) << error;
  EXPECT_EQ(stream->frame_rate(), k_native);
  std::vector<std::int16_t> got(5000 * 2), want(5000 * 2);
  stream->read_frames(got.data(), 5000);
  b.read_frames(want.data(), 5000);
  EXPECT_EQ(got, want);
}

// Pitch, level and stereo separation survive the conversion to the common
// device rates.
TEST(resampler, keeps_pitch_level_and_sides) {
  for (const double rate : {48000.0, 44100.0, 96000.0, 22050.0}) {
    sine_source source(1000, 0, 16000);
    std::string error;
    auto stream = make_stream_at_rate(source, rate, &error);
    ASSERT_TRUE(stream) << error;
    EXPECT_EQ(stream->frame_rate(), rate);
    const auto frames = static_cast<std::size_t>(rate);  // one second
    std::vector<std::int16_t> out(frames * 2);
    // Odd block sizes: the output must not depend on how it is asked for.
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min<std::size_t>(frames - done, 333);
      stream->read_frames(&out[done * 2], n);
      done += n;
    }
    const std::size_t settle = static_cast<std::size_t>(rate / 20);
    const auto left = channel(out, 0, settle);
    const auto right = channel(out, 1, settle);
    EXPECT_NEAR(measured_hz(left, rate), 1000.0, 0.05) << rate;
    EXPECT_NEAR(20 * std::log10(rms(left) / (16000 / std::sqrt(2.0))), 0.0, 0.05) << rate;
    EXPECT_LE(rms(right), 1.0) << rate;
  }
}

// Over a long run the resampler takes input at exactly the ratio of the rates
// (apart from its fixed filter delay): no drift, nothing lost or repeated.
TEST(resampler, input_consumed_at_the_rate_ratio) {
  sine_source source(300, 300, 1000);
  std::string error;
  auto stream = resampled_source::create(source, 48000, &error);
  ASSERT_TRUE(stream) << error;
  const std::uint64_t out_frames = 48000 * 30;
  std::vector<std::int16_t> block(1024 * 2);
  for (std::uint64_t done = 0; done < out_frames; done += 1024)
    stream->read_frames(block.data(), 1024);
  const double expected_in = static_cast<double>(out_frames) * k_native / 48000;
  const double slack = stream->delay_frames() * k_native / 48000 + 2 * 1024 + 64;
  EXPECT_NEAR(static_cast<double>(source.frames_read()), expected_in, slack);
}

// The device callback's path: blocks of the device's size, each into a
// buffer of exactly that size. The frames do not depend on the block size;
// and under valgrind (the resampler_memcheck test) a read by the library
// past the memory it was given fails the run.
TEST(resampler, blocks_of_any_size_into_buffers_of_exactly_that_size) {
  for (const double rate : {48000.0, 44100.0}) {
    constexpr std::size_t k_frames = 12000;
    sine_source whole_source(440, 660, 12000);
    std::string error;
    auto whole = make_stream_at_rate(whole_source, rate, &error);
    ASSERT_TRUE(whole) << error;
    std::vector<std::int16_t> expected(k_frames * 2);
    whole->read_frames(expected.data(), k_frames);
    for (const std::size_t block : {std::size_t{1024}, std::size_t{333}, std::size_t{1}}) {
      sine_source source(440, 660, 12000);
      auto stream = make_stream_at_rate(source, rate, &error);
      ASSERT_TRUE(stream) << error;
      std::vector<std::int16_t> got;
      for (std::size_t done = 0; done < k_frames; done += block) {
        const std::size_t n = std::min(block, k_frames - done);
        const auto buffer = std::make_unique<std::int16_t[]>(n * 2);
        stream->read_frames(buffer.get(), n);
        got.insert(got.end(), buffer.get(), buffer.get() + n * 2);
      }
      EXPECT_EQ(got, expected) << rate << " Hz in blocks of " << block;
    }
  }
}

TEST(resampler, refuses_impossible_rates) {
  sine_source source(300, 300, 1000);
  std::string error;
  EXPECT_FALSE(make_stream_at_rate(source, 0, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(make_stream_at_rate(source, -48000, &error));
}

}  // namespace nuv
