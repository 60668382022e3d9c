// fuzz_vgm_reader and fuzz_dro_reader: the readers of register stream files
// on any bytes. Bad input is a format_error and nothing else; what is read has
// its events in time order, inside the stream's length, on registers that
// exist in the file's terms.
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/dro_file.h"
#include "formats/vgm_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_entry.h"
#include "fuzz/text_checks.h"

namespace nuv {

namespace {

constexpr std::size_t k_gd3_strings = 11;
constexpr std::uint8_t k_gzip_magic[2] = {0x1F, 0x8B};

// Aborts on the first broken rule. Equal sample times are allowed, since several writes may share
// one moment.
void check_vgm(const vgm_contents& vgm) {
  std::uint64_t last = 0;
  for (const vgm_event& e : vgm.events) {
    FUZZ_CHECK(e.sample >= last);
    last = e.sample;
    const bool second = e.command == k_cmd_ym3812_second || e.command == k_cmd_ymf262_port1;
    FUZZ_CHECK(second || e.command == k_cmd_ym3812 || e.command == k_cmd_ymf262_port0);
    // Bit 8 of the register must match the command: with k_cmd_ymf262_port1, 0x105 passes, while
    // 0x005 and 0x205 fail.
    FUZZ_CHECK((e.reg >> 8) == (second ? 1u : 0u));
  }
  FUZZ_CHECK(last <= vgm.end_sample);
  if (vgm.has_loop) {
    // The index may equal the event count, meaning that no event follows the loop point; the
    // sample check below is then skipped.
    FUZZ_CHECK(vgm.loop_event_index <= vgm.events.size());
    FUZZ_CHECK(vgm.loop_sample <= vgm.end_sample);
    if (vgm.loop_event_index < vgm.events.size())
      FUZZ_CHECK(vgm.events[vgm.loop_event_index].sample >= vgm.loop_sample);
  }
  // The tag is either absent or has its full set of strings.
  FUZZ_CHECK(vgm.gd3.empty() || vgm.gd3.size() == k_gd3_strings);
  for (const std::string& tag : vgm.gd3) check_utf8(tag);
}

void check_dro(const dro_contents& dro) {
  FUZZ_CHECK(dro.codemap.size() <= k_dro_codemap_limit);
  // A pair yields at most one event, so the events cannot outnumber the pairs.
  FUZZ_CHECK(dro.events.size() <= dro.length_pairs);
  std::uint64_t last = 0;
  for (const dro_event& e : dro.events) {
    FUZZ_CHECK(e.ms >= last);
    last = e.ms;
    FUZZ_CHECK(e.reg <= 0x1FF);
    // The codemap holds only the low eight bits, so register 0x1A0 is looked up as 0xA0. With an
    // empty codemap, any event fails.
    FUZZ_CHECK(std::memchr(dro.codemap.data(), e.reg & 0xFF, dro.codemap.size()) != nullptr);
  }
  FUZZ_CHECK(last <= dro.end_ms);
}

// The sizes are compared first, so the loop can index both lists with one counter.
bool same_events(const vgm_contents& a, const vgm_contents& b) {
  if (a.events.size() != b.events.size() || a.end_sample != b.end_sample ||
      a.has_loop != b.has_loop || a.loop_event_index != b.loop_event_index || a.gd3 != b.gd3) {
    return false;
  }
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    const vgm_event& x = a.events[i];
    const vgm_event& y = b.events[i];
    if (x.sample != y.sample || x.command != y.command || x.reg != y.reg || x.value != y.value)
      return false;
  }
  return true;
}

}  // namespace

// Reads the input as it is, then gzip-packed, and demands the same outcome. Only format_error is
// caught; another exception ends the run as a finding.
void fuzz_vgm_reader_one(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::optional<vgm_contents> plain;
  try {
    // If the reader throws, plain stays empty, which is how the comparison below knows the input
    // was rejected.
    plain = read_vgm(file);
    check_vgm(*plain);
  } catch (const format_error& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0);
  }
  // A .vgz is read as the file it holds.
  if (size >= 2 && data[0] == k_gzip_magic[0] && data[1] == k_gzip_magic[1]) return;
  // Input that already starts with the gzip magic has returned by now, so this adds the only gzip
  // layer.
  const std::vector<std::uint8_t> packed = gzip_compress(file);
  std::optional<vgm_contents> unpacked;
  try {
    unpacked = read_vgm(packed);
  } catch (const format_error&) {
  }
  // Packing must not change whether the file is accepted.
  FUZZ_CHECK(plain.has_value() == unpacked.has_value());
  if (plain) FUZZ_CHECK(same_events(*plain, *unpacked));
}

void fuzz_dro_reader_one(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  try {
    // Broken invariants abort instead of throwing, so the catch below sees only the reader's own
    // rejections.
    check_dro(read_dro(file));
  } catch (const format_error& e) {
    FUZZ_CHECK(std::strlen(e.what()) > 0);
  }
}

}  // namespace nuv
