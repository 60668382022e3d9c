// Known entries of the chip's ROM tables and of the level mapping that the
// reference output shows (+4084 and -4085 at full scale).
#include "opl/opl3_tables.h"

#include <gtest/gtest.h>

namespace nuv {

namespace {

TEST(opl_tables, log_sine_entries) {
  // -log2(sin((i + 0.5) * pi / 512)) * 256, rounded.
  EXPECT_EQ(opl_tables::log_sin(0), 2137);
  EXPECT_EQ(opl_tables::log_sin(1), 1731);
  EXPECT_EQ(opl_tables::log_sin(64), 352);
  EXPECT_EQ(opl_tables::log_sin(128), 127);
  EXPECT_EQ(opl_tables::log_sin(254), 0);
  EXPECT_EQ(opl_tables::log_sin(255), 0);
  for (std::uint32_t i = 1; i < 256; ++i)
    EXPECT_LE(opl_tables::log_sin(i), opl_tables::log_sin(i - 1));
}

TEST(opl_tables, exponent_entries) {
  // round((2^(i / 256) - 1) * 1024)
  EXPECT_EQ(opl_tables::exponent(0), 0);
  EXPECT_EQ(opl_tables::exponent(1), 3);
  EXPECT_EQ(opl_tables::exponent(128), 424);
  EXPECT_EQ(opl_tables::exponent(255), 1018);
}

TEST(opl_tables, attenuation_to_level) {
  EXPECT_EQ(opl_tables::attenuation_to_level(0), 4084);    // full scale
  EXPECT_EQ(opl_tables::attenuation_to_level(256), 2042);  // one factor of two down
  EXPECT_EQ(opl_tables::attenuation_to_level(255), 2048);
  EXPECT_EQ(opl_tables::attenuation_to_level(3071), 1);
  EXPECT_EQ(opl_tables::attenuation_to_level(3072), 0);
  EXPECT_EQ(opl_tables::attenuation_to_level(0x1000), 0);
}

TEST(opl_tables, noise_frame_step_is_288_single_steps) {
  std::uint32_t state = 0x5A5A5A & 0x7FFFFF;
  std::uint32_t slow = state;
  for (int i = 0; i < 288; ++i) slow = opl_tables::noise_step(slow);
  EXPECT_EQ(opl_tables::noise_advance_frame(state), slow);
  // 57 single steps from the power-on value come back to 1.
  std::uint32_t s = opl_tables::noise_at_power_on();
  for (int i = 0; i < 57; ++i) s = opl_tables::noise_step(s);
  EXPECT_EQ(s, 1u);
}

}  // namespace

}  // namespace nuv
