// DRO 2.0 writer and reader.
#include "formats/dro_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "formats/byte_order.h"
#include "formats/vgm_file.h"

namespace nuv {

namespace {

constexpr char k_signature[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
constexpr std::size_t k_header_size = 26;
constexpr std::uint32_t k_long_delay_unit_ms = 256;
constexpr std::uint8_t k_bank_bit = 0x80;

std::uint8_t hardware_type_of(opl_hardware hardware) {
  switch (hardware) {
    case opl_hardware::opl2:
      return 0;
    case opl_hardware::dual_opl2:
      return 1;
    case opl_hardware::opl3:
      return 2;
  }
  return 0;
}

// Codes while the file is being written: every register number that a chip
// has gets its own, in ascending order, and the two delays the next two.
// Registers that no chip has are never kept, so these fit below 0x80.
struct provisional_codes {
  std::array<std::uint8_t, 256> of_register{};
  std::array<std::uint8_t, 128> register_of{};
  std::uint8_t count = 0;  // register codes; the delays are count and count + 1
};

const provisional_codes& provisional() {
  static const provisional_codes codes = [] {
    provisional_codes c;
    for (unsigned r = 0; r < 256; ++r) {
      const auto reg = static_cast<std::uint16_t>(r);
      if (!opl_register_exists(opl_hardware::opl3, reg) &&
          !opl_register_exists(opl_hardware::opl3, static_cast<std::uint16_t>(reg | k_second_bank)))
        continue;
      c.of_register[r] = c.count;
      c.register_of[c.count] = static_cast<std::uint8_t>(r);
      ++c.count;
    }
    return c;
  }();
  return codes;
}

// Room left for the codemap while the pairs are written after it.
std::size_t codemap_room() {
  return provisional().count;
}

}  // namespace

dro_writer::dro_writer(opl_hardware hardware, byte_store& out)
    : hardware_(hardware), out_(out), pairs_out_(out) {
  const std::vector<std::uint8_t> head(k_header_size + codemap_room(), 0);
  out_.append(head.data(), head.size());
}

dro_writer::dro_writer(opl_hardware hardware)
    : hardware_(hardware),
      in_memory_(std::make_unique<memory_store>()),
      out_(*in_memory_),
      pairs_out_(*in_memory_) {
  const std::vector<std::uint8_t> head(k_header_size + codemap_room(), 0);
  out_.append(head.data(), head.size());
}

// Delays longer than 255 * 256 ms would need several long codes; the writer
// repeats them as often as needed.
void dro_writer::put_delay(std::uint64_t ms) {
  const std::uint8_t short_code = provisional().count;
  const auto long_code = static_cast<std::uint8_t>(short_code + 1);
  while (ms >= k_long_delay_unit_ms) {
    const std::uint64_t units = std::min<std::uint64_t>(ms / k_long_delay_unit_ms, 256);
    pairs_out_.put(long_code);
    pairs_out_.put(static_cast<std::uint8_t>(units - 1));
    ms -= units * k_long_delay_unit_ms;
    ++pairs_;
  }
  if (ms > 0) {
    pairs_out_.put(short_code);
    pairs_out_.put(static_cast<std::uint8_t>(ms - 1));
    ++pairs_;
  }
}

bool dro_writer::write(std::uint64_t ms, std::uint16_t reg, std::uint8_t value) {
  if (reg >= 0x200 || !opl_register_exists(hardware_, reg)) return false;
  if (registers_[reg] == value) return false;
  registers_[reg] = value;
  // A day is 86.4 million milliseconds; the header counts them in 32 bits.
  const std::uint64_t at = std::min<std::uint64_t>(ms, 0xFFFFFFFFu);
  if (at > now_) {
    put_delay(at - now_);
    now_ = at;
  }
  const unsigned number = reg & 0xFFu;
  used_[number] = true;
  pairs_out_.put(static_cast<std::uint8_t>(provisional().of_register[number] |
                                           ((reg & k_second_bank) ? k_bank_bit : 0)));
  pairs_out_.put(value);
  ++pairs_;
  return true;
}

std::vector<std::uint8_t> dro_writer::finish(std::uint64_t end_ms) {
  if (end_ms > now_) {
    put_delay(end_ms - now_);
    now_ = end_ms;
  }
  pairs_out_.flush();

  // One code per register number, shared by both banks; bit 7 picks the bank.
  std::vector<std::uint8_t> codemap;
  std::array<std::uint8_t, 256> code_of{};
  for (unsigned r = 0; r < 256; ++r) {
    if (!used_[r]) continue;
    code_of[r] = static_cast<std::uint8_t>(codemap.size());
    codemap.push_back(static_cast<std::uint8_t>(r));
  }
  // Two more codes below 0x80 for the delays.
  if (codemap.size() + 2 > k_dro_codemap_limit)
    throw std::length_error("the song uses more registers than a DRO codemap can hold");
  const auto short_code = static_cast<std::uint8_t>(codemap.size());
  const auto long_code = static_cast<std::uint8_t>(codemap.size() + 1);

  // Each provisional code to its real one, the bank bit kept.
  const provisional_codes& p = provisional();
  std::array<std::uint8_t, 256> real{};
  for (unsigned code = 0; code < p.count; ++code) {
    const std::uint8_t number = code_of[p.register_of[code]];
    real[code] = number;
    real[code | k_bank_bit] = static_cast<std::uint8_t>(number | k_bank_bit);
  }
  real[p.count] = short_code;
  real[p.count + 1u] = long_code;

  // The pairs move down to just after the real codemap, block by block: the
  // place written is never past the place read.
  const std::uint64_t from = k_header_size + codemap_room();
  const std::uint64_t to = k_header_size + codemap.size();
  const std::uint64_t length = pairs_ * 2;
  std::vector<std::uint8_t> block(block_writer::k_block_bytes);
  for (std::uint64_t done = 0; done < length;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    if (out_.read_at(from + done, block.data(), n) != n)
      throw std::runtime_error("the DRO pairs could not be read back");
    for (std::size_t i = 0; i < n; i += 2) block[i] = real[block[i]];
    out_.write_at(to + done, block.data(), n);
    done += n;
  }
  out_.truncate(to + length);

  std::vector<std::uint8_t> head(k_signature, k_signature + 8);
  put_u16le(head, 2);
  put_u16le(head, 0);
  put_u32le(head, static_cast<std::uint32_t>(pairs_));
  put_u32le(head, now_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(now_));
  head.push_back(hardware_type_of(hardware_));
  head.push_back(0);  // interleaved code/value pairs
  head.push_back(0);  // no compression
  head.push_back(short_code);
  head.push_back(long_code);
  head.push_back(static_cast<std::uint8_t>(codemap.size()));
  head.insert(head.end(), codemap.begin(), codemap.end());
  out_.write_at(0, head.data(), head.size());
  if (!in_memory_) return {};
  return std::move(in_memory_->bytes);
}

dro_contents read_dro(std::span<const std::uint8_t> file) {
  if (file.size() < k_header_size || std::memcmp(file.data(), k_signature, 8) != 0)
    throw format_error("not a DRO file");
  dro_contents out;
  out.version_major = load_u16le(file, 8);
  out.version_minor = load_u16le(file, 10);
  if (out.version_major != 2 || out.version_minor != 0) throw format_error("not a DRO 2.0 file");
  out.length_pairs = load_u32le(file, 12);
  out.length_ms = load_u32le(file, 16);
  out.hardware_type = file[20];
  out.data_format = file[21];
  out.compression = file[22];
  out.short_delay_code = file[23];
  out.long_delay_code = file[24];
  const std::size_t codemap_size = file[25];
  if (out.data_format != 0 || out.compression != 0)
    throw format_error("unsupported DRO data format");
  if (codemap_size > k_dro_codemap_limit) throw format_error("DRO codemap longer than 128 entries");
  if (k_header_size + codemap_size > file.size())
    throw format_error("DRO codemap past the end of the file");
  out.codemap.assign(file.begin() + k_header_size,
                     file.begin() + static_cast<std::ptrdiff_t>(k_header_size + codemap_size));
  std::size_t at = k_header_size + codemap_size;
  if ((file.size() - at) / 2 < out.length_pairs)
    throw format_error("DRO data shorter than its pair count");
  std::uint64_t now = 0;
  for (std::uint32_t i = 0; i < out.length_pairs; ++i, at += 2) {
    const std::uint8_t code = file[at];
    const std::uint8_t value = file[at + 1];
    if (code == out.short_delay_code) {
      now += value + 1u;
    } else if (code == out.long_delay_code) {
      now += (value + 1u) * k_long_delay_unit_ms;
    } else {
      const std::size_t index = code & 0x7Fu;
      if (index >= out.codemap.size()) throw format_error("DRO code outside the codemap");
      out.events.push_back({now,
                            static_cast<std::uint16_t>(out.codemap[index] |
                                                       ((code & k_bank_bit) ? k_second_bank : 0)),
                            value});
    }
  }
  out.end_ms = now;
  return out;
}

}  // namespace nuv
