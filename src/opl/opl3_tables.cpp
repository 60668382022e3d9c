// Builds the log-sine and exponent ROM tables once, at start-up.
#include "opl/opl3_tables.h"

#include <cmath>

namespace opl_tables::detail {

namespace {
rom build_rom() {
  rom r{};
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * pi / 512.0);
    r.log_sin[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    r.exponent[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  return r;
}
}  // namespace

const rom k_rom = build_rom();

}  // namespace opl_tables::detail
