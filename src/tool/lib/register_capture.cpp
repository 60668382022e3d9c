// Port decoding and tick placement without sound.
#include "tool/lib/register_capture.h"

namespace {
// Decodes port writes into OPL register writes stamped with the current tick's timer clock,
// without making sound. Index ports set a latch, and data ports turn it into register numbers that
// go to the listener. Timer ports go to the PIT model instead, whose divisor spaces the ticks.
constexpr std::uint16_t k_adlib_index = 0x388;
constexpr std::uint16_t k_adlib_data = 0x389;
constexpr std::uint16_t k_left_index = 0x220;
constexpr std::uint16_t k_left_data = 0x221;
constexpr std::uint16_t k_right_index = 0x222;
constexpr std::uint16_t k_right_data = 0x223;
// Status with no timer flag: the OPL2 reads its unused bits as 1, the OPL3 as 0.
constexpr std::uint8_t k_opl2_status = 0x06;
constexpr std::uint8_t k_opl3_status = 0x00;
constexpr std::uint8_t k_floating_bus = 0xFF;
}  // namespace

opl_port_decoder::decoded opl_port_decoder::write_port(std::uint16_t port, std::uint8_t value) {
  decoded out;
  const bool dual = hardware_ == opl_hardware::dual_opl2;
  switch (port) {
    case k_adlib_index:
      latched_[0] = value;
      if (dual) latched_[1] = value;
      break;
    case k_adlib_data:
      out.reg[out.count++] = latched_[0];
      // On a dual OPL2 these ports drive both chips, so one data write becomes two register
      // writes, one per bank.
      if (dual) out.reg[out.count++] = static_cast<std::uint16_t>(k_second_bank | latched_[1]);
      break;
    case k_left_index:
      latched_[0] = value;
      break;
    case k_left_data:
      out.reg[out.count++] = latched_[0];
      break;
    case k_right_index:
      // The OPL3's second array shares the chip's one address latch.
      if (dual) latched_[1] = value;
      if (hardware_ == opl_hardware::opl3) latched_[0] = static_cast<std::uint16_t>(k_second_bank | value);
      break;
    case k_right_data:
      if (dual) out.reg[out.count++] = static_cast<std::uint16_t>(k_second_bank | latched_[1]);
      // The latch already includes the bank, so on an OPL3 the last index port used decides the
      // bank, not the data port.
      if (hardware_ == opl_hardware::opl3) out.reg[out.count++] = latched_[0];
      break;
    default:
      break;
  }
  return out;
}

void register_capture::write_port(std::uint16_t port, std::uint8_t value) {
  if (pit_channel0::is_pit_port(port)) {
    pit_.write(port, value);
    return;
  }
  const opl_port_decoder::decoded d = decoder_.write_port(port, value);
  // Decoding happens even without a listener, so the latches are right if one is attached later.
  if (listener_ == nullptr) return;
  for (int i = 0; i < d.count; ++i) listener_->on_write(now_, d.reg[i], value);
}

std::uint8_t register_capture::read_port(std::uint16_t port) {
  const opl_hardware hardware = decoder_.hardware();
  const std::uint8_t status = hardware == opl_hardware::opl3 ? k_opl3_status : k_opl2_status;
  switch (port) {
    case k_adlib_index:
    case k_left_index:
      return status;
    case k_right_index:
      return hardware == opl_hardware::opl2 ? k_floating_bus : status;
    default:
      return k_floating_bus;
  }
}

void register_capture::run_tick() {
  now_ = next_tick_clock_;
  handler_();
  // The divisor is read after the handler has run, so a rate change made in this tick already sets
  // the next gap. If the tick is at clock 1000 and the divisor is now 5000, the next comes at
  // 6000.
  next_tick_clock_ = now_ + pit_.divisor();
}
