// The default FM voice.
#include "song/instrument.h"

namespace nuv {

namespace {
constexpr std::uint8_t k_mult_1 = 0x01;
constexpr std::uint8_t k_mod_tl_16 = 0x10;
constexpr std::uint8_t k_car_tl_0 = 0x00;
constexpr std::uint8_t k_ar_15_dr_0 = 0xF0;
constexpr std::uint8_t k_sl_7_rr_7 = 0x77;
// Feedback 0, FM connection. The default voice leaves this register open;
// 0 is what the chip holds after a reset.
constexpr std::uint8_t k_default_c0 = 0x00;
}  // namespace

instrument::instrument()
    : mod_20(k_mult_1),
      car_20(k_mult_1),
      mod_40(k_mod_tl_16),
      car_40(k_car_tl_0),
      mod_60(k_ar_15_dr_0),
      car_60(k_ar_15_dr_0),
      mod_80(k_sl_7_rr_7),
      car_80(k_sl_7_rr_7),
      c0(k_default_c0),
      mod_e0(0),
      car_e0(0),
      name(new char[k_name_size]()) {}

instrument::~instrument() {
  delete[] name;
}

}  // namespace nuv
