// A plain iterative radix-2 transform is enough for a few seconds of audio.
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace nuv {

namespace {

// Turns interleaved samples into figures by which two sounds can be compared. average_spectrum
// windows overlapping blocks of one channel and runs each through transform, an in-place FFT that
// reorders its input and then merges halves of doubling length, so the size must be a power of
// two. find_peaks and level_near then read the averaged magnitudes.
void transform(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    // Adds one to j from the top bit down, keeping j the bit reversal of i: with n = 8, i = 1, 2,
    // 3 gives j = 4, 2, 6.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i < j handles each pair once; a second swap would undo the first.
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

double to_db(double ratio) {
  // The floor keeps silence finite, at -240 dB.
  return 20 * std::log10(std::max(ratio, 1e-12));
}

}  // namespace

std::vector<double> one_channel(const std::vector<std::int16_t>& frames, std::size_t which) {
  std::vector<double> x;
  x.reserve(frames.size() / 2);
  for (std::size_t i = which; i < frames.size(); i += 2) x.push_back(frames[i]);
  return x;
}

double rms_dbfs(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  const double rms = x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
  return to_db(rms / 32768.0);
}

spectrum average_spectrum(const std::vector<double>& x, double rate, std::size_t size) {
  spectrum s;
  s.bin_hz = rate / static_cast<double>(size);
  s.magnitude.assign(size / 2 + 1, 0.0);
  std::vector<double> window(size);
  for (std::size_t i = 0; i < size; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                     static_cast<double>(size));
  }
  std::size_t blocks = 0;
  std::vector<std::complex<double>> a(size);
  // A tail shorter than a block is left out: 96000 samples at size 16384 make 10 blocks. Input
  // shorter than one block leaves all magnitudes zero.
  for (std::size_t start = 0; start + size <= x.size(); start += size / 2, ++blocks) {
    for (std::size_t i = 0; i < size; ++i) a[i] = x[start + i] * window[i];
    transform(a);
    for (std::size_t k = 0; k <= size / 2; ++k) s.magnitude[k] += std::abs(a[k]);
  }
  if (blocks > 0) {
    for (double& m : s.magnitude) m /= static_cast<double>(blocks);
  }
  return s;
}

std::vector<peak> find_peaks(const spectrum& s, double floor_db) {
  const auto& m = s.magnitude;
  const double top = *std::max_element(m.begin(), m.end());
  std::vector<peak> peaks;
  for (std::size_t k = 2; k + 2 < m.size(); ++k) {
    // The uneven comparison counts a top of two equal bins once, at the left one. In an all-zero
    // spectrum nothing passes, so the division by top is not reached.
    if (!(m[k] > m[k - 1] && m[k] >= m[k + 1])) continue;
    const double db = to_db(m[k] / top);
    if (db < -floor_db) continue;
    const double a = std::log(std::max(m[k - 1], 1e-12));
    const double b = std::log(std::max(m[k], 1e-12));
    const double c = std::log(std::max(m[k + 1], 1e-12));
    // Logs of 1, 3 and 2 give 0.5 * -1 / -3, about 0.17 of a bin towards the stronger neighbour.
    const double offset = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
    peaks.push_back({(static_cast<double>(k) + offset) * s.bin_hz, db});
  }
  std::sort(peaks.begin(), peaks.end(), [](const peak& p, const peak& q) { return p.db > q.db; });
  return peaks;
}

double level_near(const spectrum& s, double hz, double width_hz) {
  const auto& m = s.magnitude;
  const auto lo = static_cast<std::size_t>(std::max(0.0, (hz - width_hz) / s.bin_hz));
  // The extra bin rounds the upper edge outwards: 440 Hz with width 3 and bins of 2.93 Hz covers
  // bins 149 to 152.
  const auto hi = std::min(m.size() - 1, static_cast<std::size_t>((hz + width_hz) / s.bin_hz) + 1);
  double best = 0;
  for (std::size_t k = lo; k <= hi; ++k) best = std::max(best, m[k]);
  return to_db(best);
}

std::size_t first_sound(const std::vector<std::int16_t>& frames, int threshold) {
  for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
    if (std::abs(frames[i]) > threshold || std::abs(frames[i + 1]) > threshold) return i / 2;
  }
  return frames.size() / 2;
}

}  // namespace nuv
