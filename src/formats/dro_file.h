// DRO 2.0 files of OPL register streams: writer and a small reader.
//
// Layout (little-endian): "DBRAWOPL", version 2.0 as two 16-bit words (major
// first), the number of code/value pairs (32 bits), the length in
// milliseconds (32 bits), hardware type (0 OPL2, 1 dual OPL2, 2 OPL3), data
// format 0 (interleaved pairs), compression 0, the short and long delay
// codes, the codemap length and the codemap. Each pair is then a code and a
// value: the short delay code waits value+1 ms, the long one (value+1)*256
// ms; any other code names the register codemap[code & 0x7F], on the second
// chip or register array when bit 7 is set.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/byte_store.h"
#include "formats/opl_stream.h"

namespace nuv {

inline constexpr std::size_t k_dro_codemap_limit = 128;

class dro_writer {
 public:
  // Streams the file into `out`, which must be empty. The codemap (which
  // heads the file) is known only at the end, so the pairs go out with
  // provisional codes after room for the largest codemap, and finish()
  // rewrites them with the real codes where they belong.
  dro_writer(opl_hardware hardware, byte_store& out);
  // The same into memory, for finish() to return.
  explicit dro_writer(opl_hardware hardware);

  // A write at an absolute time in milliseconds (never decreasing). Writes
  // that cannot change the chip are left out (the codemap has room for 128
  // registers only): writes to registers the chip does not have, and writes
  // of the value the register already holds (every register is 0 at the
  // start, as after power-on). Returns whether the write was kept.
  bool write(std::uint64_t ms, std::uint16_t reg, std::uint8_t value);
  // Completes the file, padded with a delay up to end_ms. Returns the whole
  // file when it was written into memory (nothing when it was streamed).
  // Throws std::length_error if the kept writes use more registers than a
  // codemap can name, and what the store throws, as every call here may.
  std::vector<std::uint8_t> finish(std::uint64_t end_ms);

 private:
  void put_delay(std::uint64_t ms);

  opl_hardware hardware_;
  std::unique_ptr<memory_store> in_memory_;  // when no store was given
  byte_store& out_;
  block_writer pairs_out_;              // the code/value pairs, provisional codes
  std::uint8_t registers_[0x200] = {};  // what each register holds now
  bool used_[0x100] = {};               // register numbers written (either bank)
  std::uint64_t now_ = 0;               // ms reached by the delays
  std::uint64_t pairs_ = 0;
};

struct dro_event {
  std::uint64_t ms;
  std::uint16_t reg;  // bit 8: second chip or register array
  std::uint8_t value;
};

struct dro_contents {
  std::uint16_t version_major = 0;
  std::uint16_t version_minor = 0;
  std::uint32_t length_pairs = 0;
  std::uint32_t length_ms = 0;
  std::uint8_t hardware_type = 0;
  std::uint8_t data_format = 0;
  std::uint8_t compression = 0;
  std::uint8_t short_delay_code = 0;
  std::uint8_t long_delay_code = 0;
  std::vector<std::uint8_t> codemap;
  std::vector<dro_event> events;
  std::uint64_t end_ms = 0;  // sum of all delays
};

// Reads a DRO 2.0 file; throws format_error (from vgm_file.h).
dro_contents read_dro(std::span<const std::uint8_t> file);

}  // namespace nuv
