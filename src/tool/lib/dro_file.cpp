// DRO 2.0 writer and reader.
#include "tool/lib/dro_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "tool/lib/byte_order.h"
#include "tool/lib/vgm_file.h"

namespace {

// Stores timed OPL register writes as a DRO 2.0 file image and parses such an image back into
// timed events. The writer keeps a list of the writes that change a register; finish then numbers
// the registers, encodes writes and delays as code/value pairs, and puts the header in front,
// since that needs the pair count and total time. Writes must come in time order, because delays
// are only ever added between them. The reader checks each size before relying on it and throws
// format_error when one does not fit.
constexpr char k_signature[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
// Eight signature bytes, two 16-bit versions, two 32-bit lengths and six single bytes: 8 + 4 + 8 +
// 6.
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

// Delays longer than 255 * 256 ms would need several long codes; the writer
// repeats them as often as needed.
void put_delay(std::vector<std::uint8_t>& out, std::uint64_t ms, std::uint8_t short_code, std::uint8_t long_code,
               std::uint32_t& pairs) {
  // Both codes store their count minus one, so a zero delay has no encoding and emits nothing. For
  // 700 ms, a long pair with value 1 covers 512 ms and a short pair with value 187 covers the
  // other 188. One long pair reaches at most 65536 ms.
  while (ms >= k_long_delay_unit_ms) {
    const std::uint64_t units = std::min<std::uint64_t>(ms / k_long_delay_unit_ms, 256);
    out.push_back(long_code);
    out.push_back(static_cast<std::uint8_t>(units - 1));
    ms -= units * k_long_delay_unit_ms;
    ++pairs;
  }
  if (ms > 0) {
    out.push_back(short_code);
    out.push_back(static_cast<std::uint8_t>(ms - 1));
    ++pairs;
  }
}

}  // namespace

dro_writer::dro_writer(opl_hardware hardware) : hardware_(hardware) {}

bool dro_writer::write(std::uint64_t ms, std::uint16_t reg, std::uint8_t value) {
  // The range test comes first and also keeps the index into registers_ in bounds.
  if (reg >= 0x200 || !opl_register_exists(hardware_, reg)) return false;
  // False also means the register already held this value, so it is not necessarily an error.
  if (registers_[reg] == value) return false;
  registers_[reg] = value;
  // Times past 32 bits stick at the maximum instead of wrapping round to an early moment.
  writes_.push_back({static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, 0xFFFFFFFFu)), reg, value});
  return true;
}

std::vector<std::uint8_t> dro_writer::finish(std::uint64_t end_ms) const {
  // One code per register number, shared by both banks; bit 7 picks the bank.
  std::array<bool, 256> used{};
  for (const kept_write& w : writes_) used[w.reg & 0xFFu] = true;
  std::vector<std::uint8_t> codemap;
  std::array<std::uint8_t, 256> code_of{};
  for (unsigned r = 0; r < 256; ++r) {
    if (!used[r]) continue;
    code_of[r] = static_cast<std::uint8_t>(codemap.size());
    codemap.push_back(static_cast<std::uint8_t>(r));
  }
  // Two more codes below 0x80 for the delays.
  if (codemap.size() + 2 > k_dro_codemap_limit)
    throw std::length_error("the song uses more registers than a DRO codemap can hold");
  // Register codes run from 0 to size - 1, so the delay codes come right after them and cannot
  // collide. With 126 registers they are 126 and 127, the last values that leave bit 7 free.
  const auto short_code = static_cast<std::uint8_t>(codemap.size());
  const auto long_code = static_cast<std::uint8_t>(codemap.size() + 1);

  std::vector<std::uint8_t> body;
  std::uint32_t pairs = 0;
  std::uint64_t now = 0;
  for (const kept_write& w : writes_) {
    // Writes in the same millisecond follow each other without a delay. The test also keeps the
    // unsigned subtraction from wrapping.
    if (w.ms > now) {
      put_delay(body, w.ms - now, short_code, long_code, pairs);
      now = w.ms;
    }
    // If register 0xA0 has code 5, a first-bank write goes out as 0x05 and a second-bank write as
    // 0x85.
    body.push_back(static_cast<std::uint8_t>(code_of[w.reg & 0xFFu] | ((w.reg & k_second_bank) ? k_bank_bit : 0)));
    body.push_back(w.value);
    ++pairs;
  }
  // Keeps the silence after the last write. An end before that write is ignored, and the length is
  // then the last write's time.
  if (end_ms > now) {
    put_delay(body, end_ms - now, short_code, long_code, pairs);
    now = end_ms;
  }

  std::vector<std::uint8_t> file(k_signature, k_signature + 8);
  put_u16le(file, 2);
  put_u16le(file, 0);
  put_u32le(file, pairs);
  put_u32le(file, now > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(now));
  file.push_back(hardware_type_of(hardware_));
  file.push_back(0);  // interleaved code/value pairs
  file.push_back(0);  // no compression
  file.push_back(short_code);
  file.push_back(long_code);
  file.push_back(static_cast<std::uint8_t>(codemap.size()));
  file.insert(file.end(), codemap.begin(), codemap.end());
  file.insert(file.end(), body.begin(), body.end());
  return file;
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
  if (out.data_format != 0 || out.compression != 0) throw format_error("unsupported DRO data format");
  if (codemap_size > k_dro_codemap_limit) throw format_error("DRO codemap longer than 128 entries");
  if (k_header_size + codemap_size > file.size()) throw format_error("DRO codemap past the end of the file");
  out.codemap.assign(file.begin() + k_header_size, file.begin() + static_cast<std::ptrdiff_t>(k_header_size + codemap_size));
  std::size_t at = k_header_size + codemap_size;
  // The codemap check above guarantees that at is within the file, so the subtraction cannot wrap.
  // Halving the bytes left avoids doubling a large pair count; bytes after the last pair are
  // ignored.
  if ((file.size() - at) / 2 < out.length_pairs) throw format_error("DRO data shorter than its pair count");
  std::uint64_t now = 0;
  for (std::uint32_t i = 0; i < out.length_pairs; ++i, at += 2) {
    const std::uint8_t code = file[at];
    const std::uint8_t value = file[at + 1];
    // The whole byte is compared with the delay codes before bit 7 is split off, so a delay code
    // takes precedence over a register code.
    if (code == out.short_delay_code) {
      now += value + 1u;
    } else if (code == out.long_delay_code) {
      now += (value + 1u) * k_long_delay_unit_ms;
    } else {
      const std::size_t index = code & 0x7Fu;
      if (index >= out.codemap.size()) throw format_error("DRO code outside the codemap");
      out.events.push_back(
          {now, static_cast<std::uint16_t>(out.codemap[index] | ((code & k_bank_bit) ? k_second_bank : 0)), value});
    }
  }
  // This is the time summed from the delays, including a trailing one; it is not compared with the
  // header's length_ms.
  out.end_ms = now;
  return out;
}
