// VGM 1.51 files of OPL register streams: writer and a small reader.
//
// A VGM file is a 128-byte header, a command stream timed in samples of
// 44100 Hz and an optional GD3 tag. Commands used here:
//   0x5A rr vv   YM3812 write (0xAA: the second YM3812)
//   0x5E rr vv   YMF262 first register array (0x5F: the second)
//   0x61 nn nn   wait n samples; 0x62 wait 735; 0x63 wait 882; 0x7n wait n+1
//   0x66         end of the stream
// The header's clock fields name the chips: YM3812 at 0x50 (bit 30: two of
// them; bit 31: the first heard left, the second right), YMF262 at 0x5C.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/byte_store.h"
#include "formats/opl_stream.h"

struct z_stream_s;

namespace nuv {

inline constexpr std::uint32_t k_vgm_sample_rate = 44100;
inline constexpr std::uint32_t k_vgm_version = 0x151;
inline constexpr std::uint32_t k_vgm_header_size = 0x80;
inline constexpr std::uint32_t k_ym3812_clock_hz = 3579545;
inline constexpr std::uint32_t k_ymf262_clock_hz = 14318180;
inline constexpr std::uint32_t k_vgm_dual_chip_bit = 0x40000000;
inline constexpr std::uint32_t k_vgm_ym3812_hard_pan_bit = 0x80000000;

// The commands that write a chip register: the command byte, then the
// register and its value.
inline constexpr std::uint8_t k_cmd_ym3812 = 0x5A;
inline constexpr std::uint8_t k_cmd_ym3812_second = 0xAA;
inline constexpr std::uint8_t k_cmd_ymf262_port0 = 0x5E;
inline constexpr std::uint8_t k_cmd_ymf262_port1 = 0x5F;

// GD3 tag text, UTF-8. Japanese fields are left empty.
struct vgm_tags {
  std::string title;
  std::string game;
  std::string system;
  std::string author;
  std::string date;
  std::string converter;
  std::string notes;
};

class vgm_writer {
 public:
  // Streams the file into `out`, which must be empty: room for the header
  // first, then the commands as they come, block by block; finish() adds the
  // end and the GD3 tag and fills in the header.
  vgm_writer(opl_hardware hardware, byte_store& out);
  // The same into memory, for finish() to return.
  explicit vgm_writer(opl_hardware hardware);

  // One register write at an absolute sample position (never decreasing).
  // reg bit 8 selects the second chip or register array.
  void write(std::uint64_t sample, std::uint16_t reg, std::uint8_t value);
  // The loop starts at this sample position, before any write placed there.
  void mark_loop(std::uint64_t sample);
  // Completes the file: the stream is padded with a wait up to end_sample.
  // Returns the whole file when it was written into memory (nothing when it
  // was streamed). Throws what the store throws, as every call here may.
  std::vector<std::uint8_t> finish(std::uint64_t end_sample, const vgm_tags& tags);

 private:
  void wait_until(std::uint64_t sample);

  opl_hardware hardware_;
  std::unique_ptr<memory_store> in_memory_;  // when no store was given
  byte_store& out_;
  block_writer data_;      // the command stream, after the header
  std::uint64_t now_ = 0;  // sample position reached by the waits
  std::optional<std::uint64_t> loop_sample_;
  std::uint64_t loop_offset_in_data_ = 0;
};

// What the reader finds; register numbers carry bit 8 for 0xAA and 0x5F.
struct vgm_event {
  std::uint64_t sample;
  std::uint8_t command;
  std::uint16_t reg;
  std::uint8_t value;
};

struct vgm_contents {
  std::uint32_t version = 0;
  std::uint32_t ym3812_clock = 0;
  std::uint32_t ymf262_clock = 0;
  std::uint32_t total_samples = 0;
  std::uint32_t loop_samples = 0;
  bool has_loop = false;
  std::uint64_t loop_sample = 0;     // where the loop offset points, in samples
  std::size_t loop_event_index = 0;  // first event at or after the loop point
  std::uint64_t end_sample = 0;      // sum of all waits
  std::vector<vgm_event> events;
  std::vector<std::string> gd3;  // the 11 GD3 strings, UTF-8; empty without a tag
};

class format_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a VGM file (plain or gzip-compressed); throws format_error.
vgm_contents read_vgm(std::span<const std::uint8_t> file);

// Gzip compression for .vgz files, as a stream: bytes in, compressed bytes
// handed to the sink block by block.
class gzip_writer final : public byte_sink {
 public:
  explicit gzip_writer(byte_sink& out);
  ~gzip_writer() override;
  gzip_writer(const gzip_writer&) = delete;
  gzip_writer& operator=(const gzip_writer&) = delete;

  void append(const void* data, std::size_t size) override;
  // Ends the compressed stream; nothing may be appended after it.
  void finish();

 private:
  void deflate_into_sink(int flush);

  byte_sink& out_;
  std::unique_ptr<::z_stream_s> z_;
  std::vector<std::uint8_t> block_;
};

// The same over data in memory.
std::vector<std::uint8_t> gzip_compress(std::span<const std::uint8_t> data);
// Inflates gzip data; throws format_error.
std::vector<std::uint8_t> gzip_decompress(std::span<const std::uint8_t> data);

}  // namespace nuv
