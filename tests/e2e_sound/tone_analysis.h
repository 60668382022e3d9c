// Measuring sound for the end-to-end tests: level, an averaged magnitude
// spectrum, and its peaks with sub-bin frequency.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nuv {

// One channel of interleaved 16-bit stereo, as doubles.
std::vector<double> one_channel(const std::vector<std::int16_t>& frames, std::size_t which);

// Level in dB relative to full scale (a full-scale sine is about -3 dB).
double rms_dbfs(const std::vector<double>& x);

struct spectrum {
  double bin_hz = 0;
  std::vector<double> magnitude;  // linear, bins 0 .. n/2
};

// Welch's average of Hann-windowed transforms of `size` samples (a power of
// two) with half overlap.
spectrum average_spectrum(const std::vector<double>& x, double rate, std::size_t size);

struct peak {
  double hz;
  double db;  // relative to the spectrum's strongest bin
};

// Local maxima no more than `floor_db` below the strongest bin, strongest
// first, with their frequency refined by a parabola through the log
// magnitudes of the three bins around each.
std::vector<peak> find_peaks(const spectrum& s, double floor_db);

// Level in dB (of the linear magnitude, so only differences between spectra
// made alike mean anything) of the highest bin within `width_hz` of `hz`.
double level_near(const spectrum& s, double hz, double width_hz);

// Index of the first frame where either channel exceeds `threshold`, or the
// frame count if none does.
std::size_t first_sound(const std::vector<std::int16_t>& frames, int threshold);

}  // namespace nuv
