// VGM writer and reader for OPL streams.
#include "formats/vgm_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/byte_order.h"
#include "song/text_encoding.h"

namespace nuv {

namespace {

// Builds a VGM file from timed register writes, parses one back into events, and packs or unpacks
// gzip data. The writer reserves a zeroed header, turns the gaps between writes into wait
// commands, and fills in the header in finish, once the offsets are known; calls come in time
// order, with finish last. The reader walks the same commands and adds up the waits to date each
// event. gzip_writer pushes appended bytes through zlib into its sink, and read_vgm calls
// gzip_decompress when the input starts with the gzip signature.
constexpr std::uint8_t k_cmd_wait = 0x61;
constexpr std::uint8_t k_cmd_wait_735 = 0x62;  // one 60 Hz frame
constexpr std::uint8_t k_cmd_wait_882 = 0x63;  // one 50 Hz frame
constexpr std::uint8_t k_cmd_end = 0x66;
constexpr std::uint8_t k_cmd_wait_short = 0x70;  // 0x70-0x7F: 1 to 16 samples

// The end-of-file, GD3, loop and data fields hold distances counted from the field itself, not
// from the start of the file, so the writer subtracts the field's own offset and the reader adds
// it back.
constexpr std::size_t k_off_eof = 0x04;
constexpr std::size_t k_off_version = 0x08;
constexpr std::size_t k_off_gd3 = 0x14;
constexpr std::size_t k_off_total_samples = 0x18;
constexpr std::size_t k_off_loop = 0x1C;
constexpr std::size_t k_off_loop_samples = 0x20;
constexpr std::size_t k_off_data = 0x34;
constexpr std::size_t k_off_ym3812 = 0x50;
constexpr std::size_t k_off_ymf262 = 0x5C;
constexpr std::uint32_t k_gd3_version = 0x100;
constexpr std::size_t k_gd3_strings = 11;

// Holds at the largest value instead of wrapping round to a small one; at 44100 Hz, 32 bits last
// about 27 hours.
std::uint32_t clamp32(std::uint64_t v) {
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

void put_utf16z(std::vector<std::uint8_t>& out, const std::string& text) {
  // A character outside the 16-bit range takes two units, and an empty string is just the closing
  // 0.
  for (char16_t c : utf8_to_utf16(text)) put_u16le(out, static_cast<std::uint16_t>(c));
  put_u16le(out, 0);
}

}  // namespace

vgm_writer::vgm_writer(opl_hardware hardware, byte_store& out)
    : hardware_(hardware), out_(out), data_(out) {
  // The header is filled in at the end, when the offsets and sample counts
  // are known.
  const std::uint8_t header[k_vgm_header_size] = {};
  out_.append(header, sizeof header);
}

// Members are initialised in declaration order, so in_memory_ exists before out_ and data_ refer
// to it. finish later tests in_memory_ to decide whether it has bytes to return.
vgm_writer::vgm_writer(opl_hardware hardware)
    : hardware_(hardware),
      in_memory_(std::make_unique<memory_store>()),
      out_(*in_memory_),
      data_(*in_memory_) {
  const std::uint8_t header[k_vgm_header_size] = {};
  out_.append(header, sizeof header);
}

void vgm_writer::wait_until(std::uint64_t sample) {
  // The stream cannot go back: a position already passed adds no wait, and what follows lands at
  // now_.
  if (sample <= now_) return;
  std::uint64_t remaining = sample - now_;
  now_ = sample;
  while (remaining > 0) {
    // The one-byte forms are used only when they cover exactly what is left, which ends the wait.
    if (remaining == 735) {
      data_.put(k_cmd_wait_735);
      return;
    }
    if (remaining == 882) {
      data_.put(k_cmd_wait_882);
      return;
    }
    if (remaining <= 16) {
      // A wait of 1 is 0x70 and a wait of 16 is 0x7F.
      data_.put(static_cast<std::uint8_t>(k_cmd_wait_short + remaining - 1));
      return;
    }
    // The operand has 16 bits, so long waits are split: 65540 becomes 65535, then 5 as the single
    // byte 0x74.
    const auto chunk = static_cast<std::uint16_t>(std::min<std::uint64_t>(remaining, 0xFFFF));
    data_.put(k_cmd_wait);
    data_.put_u16le(chunk);
    remaining -= chunk;
  }
}

void vgm_writer::write(std::uint64_t sample, std::uint16_t reg, std::uint8_t value) {
  // The wait goes out even if the write is then dropped for lack of a second chip, so time still
  // moves on.
  wait_until(sample);
  const bool second = (reg & k_second_bank) != 0;
  std::uint8_t command;
  if (hardware_ == opl_hardware::opl3) {
    command = second ? k_cmd_ymf262_port1 : k_cmd_ymf262_port0;
  } else {
    if (second && hardware_ == opl_hardware::opl2) return;  // no second chip
    command = second ? k_cmd_ym3812_second : k_cmd_ym3812;
  }
  data_.put(command);
  // The bank is already in the command byte, so only the low eight bits follow: on an OPL3,
  // register 0x1B0 is written as 5F B0 and the value.
  data_.put(static_cast<std::uint8_t>(reg & 0xFF));
  data_.put(value);
}

void vgm_writer::mark_loop(std::uint64_t sample) {
  // Putting the wait out first makes the loop offset point past it, so a repeat does not play that
  // wait again. A second call replaces the first mark.
  wait_until(sample);
  loop_sample_ = now_;
  loop_offset_in_data_ = data_.bytes_put();
}

std::vector<std::uint8_t> vgm_writer::finish(std::uint64_t end_sample, const vgm_tags& tags) {
  wait_until(end_sample);
  data_.put(k_cmd_end);
  // The tag goes straight to out_, so commands still held in data_ must get there first.
  data_.flush();
  const std::uint64_t gd3_at = k_vgm_header_size + data_.bytes_put();

  // GD3: English and Japanese title, game, system and author, then date,
  // converter and notes, each UTF-16LE ending in a 0.
  std::vector<std::uint8_t> strings;
  const std::string none;
  const std::string* fields[] = {&tags.title,  &none,           &tags.game,   &none,
                                 &tags.system, &none,           &tags.author, &none,
                                 &tags.date,   &tags.converter, &tags.notes};
  for (const std::string* text : fields) put_utf16z(strings, *text);
  std::vector<std::uint8_t> gd3 = {'G', 'd', '3', ' '};
  put_u32le(gd3, k_gd3_version);
  // The length covers the strings alone, without the 12 bytes of signature, version and length
  // before them.
  put_u32le(gd3, static_cast<std::uint32_t>(strings.size()));
  gd3.insert(gd3.end(), strings.begin(), strings.end());
  out_.append(gd3.data(), gd3.size());
  const std::uint64_t file_size = gd3_at + gd3.size();

  std::vector<std::uint8_t> file_head(k_vgm_header_size, 0);
  std::memcpy(file_head.data(), "Vgm ", 4);
  std::span<std::uint8_t> header(file_head);
  store_u32le(header, k_off_eof, static_cast<std::uint32_t>(file_size - k_off_eof));
  store_u32le(header, k_off_version, k_vgm_version);
  store_u32le(header, k_off_gd3, static_cast<std::uint32_t>(gd3_at - k_off_gd3));
  store_u32le(header, k_off_total_samples, clamp32(now_));
  // A loop of no length would never let a player move on.
  if (loop_sample_ && *loop_sample_ < now_) {
    // Without a usable loop both fields stay 0, which the reader takes as no loop. A loop 10 bytes
    // into the commands is stored as 128 + 10 - 28 = 110.
    store_u32le(header, k_off_loop,
                static_cast<std::uint32_t>(k_vgm_header_size + loop_offset_in_data_ - k_off_loop));
    store_u32le(header, k_off_loop_samples, clamp32(now_ - *loop_sample_));
  }
  // 0x80 - 0x34 stores 0x4C.
  store_u32le(header, k_off_data, static_cast<std::uint32_t>(k_vgm_header_size - k_off_data));
  switch (hardware_) {
    case opl_hardware::opl2:
      store_u32le(header, k_off_ym3812, k_ym3812_clock_hz);
      break;
    case opl_hardware::dual_opl2:
      // The flags sit in bits the clock does not use: 3579545 is 0x369E99, which gives 0xC0369E99.
      store_u32le(header, k_off_ym3812,
                  k_ym3812_clock_hz | k_vgm_dual_chip_bit | k_vgm_ym3812_hard_pan_bit);
      break;
    case opl_hardware::opl3:
      store_u32le(header, k_off_ymf262, k_ymf262_clock_hz);
      break;
  }
  // This needs a store that can write at an earlier offset; a safe_output_file writing in place
  // fails here with ESPIPE.
  out_.write_at(0, file_head.data(), file_head.size());
  if (!in_memory_) return {};
  // The store's bytes are moved out, so the writer is finished with after this.
  return std::move(in_memory_->bytes);
}

vgm_contents read_vgm(std::span<const std::uint8_t> input) {
  // Declared out here because input becomes a view of it and is read until the function returns.
  std::vector<std::uint8_t> inflated;
  if (input.size() >= 2 && input[0] == 0x1F && input[1] == 0x8B) {
    inflated = gzip_decompress(input);
    input = inflated;
  }
  // 0x40 bytes cover the header fields loaded below without a further check.
  if (input.size() < 0x40 || std::memcmp(input.data(), "Vgm ", 4) != 0)
    throw format_error("not a VGM file");
  vgm_contents out;
  out.version = load_u32le(input, k_off_version);
  out.total_samples = load_u32le(input, k_off_total_samples);
  out.loop_samples = load_u32le(input, k_off_loop_samples);
  // Used for versions before 0x150 and when the data field is 0.
  std::size_t data_at = 0x40;
  if (out.version >= 0x150 && load_u32le(input, k_off_data) != 0)
    data_at = k_off_data + load_u32le(input, k_off_data);
  if (data_at > input.size()) throw format_error("data offset past the end of the file");
  // A header that ends earlier has no clock field: with data at 0x40, the bytes at 0x50 are
  // already commands. The check above keeps data_at inside the input, so these loads stay inside
  // too.
  if (data_at >= k_off_ym3812 + 4) out.ym3812_clock = load_u32le(input, k_off_ym3812);
  if (data_at >= k_off_ymf262 + 4) out.ymf262_clock = load_u32le(input, k_off_ymf262);
  const std::uint32_t loop_field = load_u32le(input, k_off_loop);
  const std::size_t loop_at = loop_field != 0 ? k_off_loop + loop_field : 0;
  const std::uint32_t eof_field = load_u32le(input, k_off_eof);
  const std::size_t end_at =
      std::min<std::size_t>(input.size(), k_off_eof + static_cast<std::size_t>(eof_field));
  const std::uint32_t gd3_field = load_u32le(input, k_off_gd3);
  const std::size_t gd3_at = gd3_field != 0 ? k_off_gd3 + gd3_field : 0;
  // The commands stop at a tag that follows them, at the declared end or at the real end,
  // whichever comes first.
  const std::size_t data_end = gd3_at > data_at ? std::min(gd3_at, end_at) : end_at;

  std::uint64_t now = 0;
  std::size_t at = data_at;
  bool ended = false;
  auto need = [&](std::size_t n) {
    if (at + n > data_end) throw format_error("command stream ends inside a command");
  };
  while (at < data_end) {
    // Checked before each command, the end command included, so the offset must hit a command's
    // first byte. Events from loop_event_index on belong to the loop; the index equals the event
    // count if none follow.
    if (loop_at != 0 && at == loop_at) {
      out.has_loop = true;
      out.loop_sample = now;
      out.loop_event_index = out.events.size();
    }
    const std::uint8_t command = input[at];
    switch (command) {
      case k_cmd_ym3812:
      case k_cmd_ym3812_second:
      case k_cmd_ymf262_port0:
      case k_cmd_ymf262_port1: {
        need(3);
        const bool second = command == k_cmd_ym3812_second || command == k_cmd_ymf262_port1;
        out.events.push_back(
            {now, command, static_cast<std::uint16_t>(input[at + 1] | (second ? k_second_bank : 0)),
             input[at + 2]});
        at += 3;
        break;
      }
      case k_cmd_wait:
        need(3);
        now += load_u16le(input, at + 1);
        at += 3;
        break;
      case k_cmd_wait_735:
        now += 735;
        at += 1;
        break;
      case k_cmd_wait_882:
        now += 882;
        at += 1;
        break;
      case k_cmd_end:
        // The break leaves only the switch, so this flag is what ends the loop.
        ended = true;
        break;
      default:
        if ((command & 0xF0) == k_cmd_wait_short) {
          now += (command & 0x0Fu) + 1u;
          at += 1;
          break;
        }
        // Without a command's length the next one cannot be found, so an unknown command ends the
        // reading.
        char text[64];
        std::snprintf(text, sizeof text, "unsupported VGM command 0x%02X at offset 0x%zX", command,
                      at);
        throw format_error(text);
    }
    if (ended) break;
  }
  if (!ended) throw format_error("command stream has no end command");
  if (loop_at != 0 && !out.has_loop) throw format_error("loop offset does not point at a command");
  // Comes from the waits themselves and may differ from the header's total_samples, which is
  // passed on unchecked.
  out.end_sample = now;

  if (gd3_at != 0) {
    if (gd3_at + 12 > input.size() || std::memcmp(input.data() + gd3_at, "Gd3 ", 4) != 0)
      throw format_error("GD3 offset does not point at a GD3 tag");
    const std::uint32_t length = load_u32le(input, gd3_at + 8);
    const std::size_t strings_at = gd3_at + 12;
    if (strings_at + length > input.size())
      throw format_error("GD3 tag runs past the end of the file");
    std::u16string current;
    // An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < length; i += 2) {
      const auto c = static_cast<char16_t>(load_u16le(input, strings_at + i));
      if (c == 0) {
        // A string is stored when its 0 is reached, so text after the last 0 is not kept.
        out.gd3.push_back(utf16_to_utf8(current));
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    if (out.gd3.size() != k_gd3_strings) throw format_error("GD3 tag does not hold 11 strings");
  }
  return out;
}

gzip_writer::gzip_writer(byte_sink& out)
    : out_(out), z_(std::make_unique<z_stream_s>()), block_(block_writer::k_block_bytes) {
  *z_ = z_stream{};
  // Window bits 15 + 16: a gzip wrapper rather than a zlib one.
  if (deflateInit2(z_.get(), Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    z_.reset();
    throw std::runtime_error("cannot start gzip compression");
  }
}

gzip_writer::~gzip_writer() {
  // Frees zlib's memory but does not end the stream: without finish, the sink holds incomplete
  // gzip data.
  if (z_) deflateEnd(z_.get());
}

void gzip_writer::deflate_into_sink(int flush) {
  for (;;) {
    z_->next_out = block_.data();
    z_->avail_out = static_cast<uInt>(block_.size());
    const int result = deflate(z_.get(), flush);
    // Z_BUF_ERROR only means no progress was possible, as when the previous call filled the block
    // exactly and nothing was left.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
      throw std::runtime_error("gzip compression failed");
    const std::size_t produced = block_.size() - z_->avail_out;
    if (produced > 0) out_.append(block_.data(), produced);
    // When finishing, only Z_STREAM_END will do. Otherwise room left in the block shows that zlib
    // has taken all its input; a full block may mean more is waiting.
    if (flush == Z_FINISH ? result == Z_STREAM_END : z_->avail_out != 0) return;
  }
}

void gzip_writer::append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // zlib counts input in 32 bits.
  constexpr std::size_t k_most = std::size_t{1} << 30;
  while (size > 0) {
    const std::size_t n = std::min(size, k_most);
    z_->next_in = const_cast<Bytef*>(bytes);
    z_->avail_in = static_cast<uInt>(n);
    // Returns with all n bytes taken in, so next_in can move on. Some output may stay inside zlib
    // until finish.
    deflate_into_sink(Z_NO_FLUSH);
    bytes += n;
    size -= n;
  }
}

void gzip_writer::finish() {
  // No new input; this drains what zlib still holds and adds the gzip trailer, even if nothing was
  // ever appended.
  z_->next_in = nullptr;
  z_->avail_in = 0;
  deflate_into_sink(Z_FINISH);
}

std::vector<std::uint8_t> gzip_compress(std::span<const std::uint8_t> data) {
  memory_store packed;
  gzip_writer gzip(packed);
  gzip.append(data.data(), data.size());
  // Must come before the bytes are moved out, or the end of the stream would be missing.
  gzip.finish();
  return std::move(packed.bytes);
}

std::vector<std::uint8_t> gzip_decompress(std::span<const std::uint8_t> data) {
  z_stream z{};
  // The added 32 makes zlib detect a gzip or a zlib header by itself.
  if (inflateInit2(&z, 15 + 32) != Z_OK) throw format_error("cannot start gzip decompression");
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  constexpr std::size_t k_max_inflated = std::size_t{1} << 30;  // a bomb stops here
  while (result != Z_STREAM_END) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      inflateEnd(&z);
      throw format_error("corrupt gzip data");
    }
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    // The size is checked after each block, so the output passes the limit by at most one 64 KiB
    // buffer. Input used up with room left in the buffer means the stream was cut short; a full
    // buffer may just need another round.
    if (out.size() > k_max_inflated || (result == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
      inflateEnd(&z);
      throw format_error("truncated or oversized gzip data");
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace nuv
