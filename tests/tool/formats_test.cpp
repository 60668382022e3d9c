// VGM and DRO writers read back by our own readers, with hand-made streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "formats/byte_order.h"
#include "formats/dro_file.h"
#include "formats/vgm_file.h"

namespace nuv {

namespace {

// Builds small VGM and DRO files from register writes listed by hand, then checks them at fixed
// header offsets and by decoding them with read_vgm or read_dro. A hand_write is one register
// write whose time counts samples in the VGM test and milliseconds in the DRO one. Bit 8 of a
// register number selects the second chip or register array. Writes and loop marks are issued in
// time order, and finish then takes the end time. The streaming tests run the same writer into a
// store and into memory and compare the bytes.
struct hand_write {
  std::uint64_t time;
  std::uint16_t reg;
  std::uint8_t value;
};

TEST(vgm_file, header_fields_by_hardware) {
  struct row {
    opl_hardware hardware;
    std::uint32_t ym3812;
    std::uint32_t ymf262;
  };
  // A dual OPL2 is expected to reuse the YM3812 clock field with its top two bits set, so the
  // whole 32-bit value is compared, not just the frequency.
  for (const row& r : {row{opl_hardware::opl2, 3579545u, 0u},
                       row{opl_hardware::dual_opl2, 3579545u | 0xC0000000u, 0u},
                       row{opl_hardware::opl3, 0u, 14318180u}}) {
    vgm_writer writer(r.hardware);
    writer.write(0, 0x20, 0x01);
    const auto file = writer.finish(100, {});
    ASSERT_GE(file.size(), 0x80u);
    EXPECT_EQ(0, std::memcmp(file.data(), "Vgm ", 4));
    // VGM offsets count from the field that holds them: the end offset at 0x04 is the size less 4,
    // and the data offset at 0x34 must hold 0x4C to reach 0x80.
    EXPECT_EQ(load_u32le(file, 0x04), file.size() - 4);
    EXPECT_EQ(load_u32le(file, 0x08), 0x151u);
    EXPECT_EQ(load_u32le(file, 0x34) + 0x34, 0x80u);
    EXPECT_EQ(load_u32le(file, 0x50), r.ym3812);
    EXPECT_EQ(load_u32le(file, 0x5C), r.ymf262);
    // The only write is at sample 0, so the 100 can come only from the end time given to finish.
    EXPECT_EQ(load_u32le(file, 0x18), 100u);
    EXPECT_EQ(load_u32le(file, 0x1C), 0u) << "no loop was marked";
    const vgm_contents back = read_vgm(file);
    EXPECT_EQ(back.ym3812_clock, r.ym3812);
    EXPECT_EQ(back.ymf262_clock, r.ymf262);
  }
}

TEST(vgm_file, writes_waits_and_loop_read_back) {
  // Second-chip and second-array writes, waits of every encoding (short,
  // 735, 882, 16-bit and longer than 16 bits), several writes at one sample.
  const std::vector<hand_write> writes = {
      {0, 0x001, 0x20},     {0, 0x105, 0x01},      {5, 0x0A0, 0x57},    {21, 0x1B0, 0x31},
      {756, 0x0B0, 0x11},   {1638, 0x0B0, 0x31},   {1638, 0x140, 0x3F}, {80000, 0x0A1, 0x44},
      {80001, 0x1A1, 0x45}, {300000, 0x0BD, 0xC0},
  };
  for (opl_hardware hardware : {opl_hardware::dual_opl2, opl_hardware::opl3}) {
    vgm_writer writer(hardware);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      // Sample 700 lies between write 3 at 21 and write 4 at 756, so the loop starts inside a
      // wait. The reader must report 700 itself, not the time of a neighbouring write, and 4 as
      // the first event of the loop.
      if (i == 4) writer.mark_loop(700);
      writer.write(writes[i].time, writes[i].reg, writes[i].value);
    }
    // The gaps from 1638 to 80000 (78362 samples), from 80001 to 300000 (219999) and from there to
    // the end (100000) exceed 65535, so each has to be split over several wait commands.
    const auto file = writer.finish(400000, {});
    const vgm_contents back = read_vgm(file);
    ASSERT_EQ(back.events.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(back.events[i].sample, writes[i].time) << i;
      EXPECT_EQ(back.events[i].reg, writes[i].reg) << i;
      EXPECT_EQ(back.events[i].value, writes[i].value) << i;
      const bool second = writes[i].reg >= 0x100;
      // The VGM command byte carries the bank, because the register byte after it has only 8 bits.
      // The reader has to put bit 8 back from the command for reg to match.
      const std::uint8_t expected =
          hardware == opl_hardware::opl3 ? (second ? 0x5F : 0x5E) : (second ? 0xAA : 0x5A);
      EXPECT_EQ(back.events[i].command, expected) << i;
    }
    EXPECT_EQ(back.end_sample, 400000u);
    EXPECT_EQ(back.total_samples, 400000u);
    ASSERT_TRUE(back.has_loop);
    EXPECT_EQ(back.loop_sample, 700u);
    EXPECT_EQ(back.loop_event_index, 4u);
    EXPECT_EQ(back.loop_samples, 400000u - 700u);
  }
}

TEST(vgm_file, single_opl2_drops_second_bank_writes) {
  vgm_writer writer(opl_hardware::opl2);
  writer.write(0, 0x0A0, 1);
  writer.write(0, 0x1A0, 2);
  const vgm_contents back = read_vgm(writer.finish(10, {}));
  ASSERT_EQ(back.events.size(), 1u);
  EXPECT_EQ(back.events[0].reg, 0x0A0);
}

TEST(vgm_file, empty_loop_is_no_loop) {
  vgm_writer writer(opl_hardware::opl2);
  writer.write(0, 0x20, 1);
  // The mark falls on the same sample as the end, which leaves a loop of 50 - 50 = 0 samples.
  writer.mark_loop(50);
  const vgm_contents back = read_vgm(writer.finish(50, {}));
  EXPECT_FALSE(back.has_loop);
  EXPECT_EQ(back.loop_samples, 0u);
}

TEST(vgm_file, gd3_tag_round_trips_unicode) {
  vgm_writer writer(opl_hardware::opl3);
  vgm_tags tags;
  tags.title = "Caf\u00E9 \u266A";
  tags.system = "IBM PC";
  tags.converter = "nuvtool";
  // GD3 text is UTF-16, where U+1F3B5 takes a surrogate pair; the accented letter and the note
  // sign in the title fit in one unit each.
  tags.notes = "line one\nline two \U0001F3B5";
  const vgm_contents back = read_vgm(writer.finish(1, tags));
  // The tag always holds 11 strings in a fixed order, so an unset one must come back as an empty
  // string for the later indices to stay right.
  ASSERT_EQ(back.gd3.size(), 11u);
  EXPECT_EQ(back.gd3[0], tags.title);
  EXPECT_EQ(back.gd3[1], "");
  EXPECT_EQ(back.gd3[4], "IBM PC");
  EXPECT_EQ(back.gd3[9], "nuvtool");
  EXPECT_EQ(back.gd3[10], tags.notes);
}

TEST(vgm_file, gzip_round_trip_and_reader_errors) {
  vgm_writer writer(opl_hardware::opl2);
  writer.write(3, 0x20, 7);
  const auto plain = writer.finish(9, {});
  const auto packed = gzip_compress(plain);
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(gzip_decompress(packed), plain);
  // read_vgm is given the packed bytes directly and has to unpack them itself.
  EXPECT_EQ(read_vgm(packed).events.size(), 1u);

  EXPECT_THROW(read_vgm(std::vector<std::uint8_t>(10, 0)), format_error);
  auto truncated = plain;
  // A write takes three bytes (command, register, value), so the two bytes kept after the header
  // cannot hold a whole one.
  truncated.resize(0x80 + 2);  // inside the first write command
  // The end offset is made to match the shorter size and the tag offset is cleared, so that the
  // cut command is what the reader trips over, not a stale header field.
  store_u32le(truncated, 0x04, static_cast<std::uint32_t>(truncated.size() - 4));
  store_u32le(truncated, 0x14, 0);
  EXPECT_THROW(read_vgm(truncated), format_error);
  auto cut_gzip = packed;
  cut_gzip.resize(packed.size() / 2);
  EXPECT_THROW(read_vgm(cut_gzip), format_error);
}

TEST(dro_file, header_codemap_and_delays) {
  dro_writer writer(opl_hardware::opl3);
  EXPECT_TRUE(writer.write(0, 0x105, 0x01));
  EXPECT_TRUE(writer.write(0, 0x020, 0x21));
  EXPECT_TRUE(writer.write(3, 0x120, 0x22));  // same register number, second array
  EXPECT_TRUE(writer.write(300, 0x0B0, 0x31));
  // This gap is 69700 ms, while one DRO delay pair covers at most 256 * 256 = 65536 ms, so it
  // needs more than one pair.
  EXPECT_TRUE(writer.write(70000, 0x0B0, 0x11));
  const auto file = writer.finish(70010);
  ASSERT_GE(file.size(), 26u);
  EXPECT_EQ(0, std::memcmp(file.data(), "DBRAWOPL", 8));
  EXPECT_EQ(load_u16le(file, 8), 2);
  EXPECT_EQ(load_u16le(file, 10), 0);
  EXPECT_EQ(file[20], 2) << "OPL3 hardware type";
  // 0x020 and 0x120 share one codemap entry, since the bank is kept in the top bit of the index
  // and not in the map.
  EXPECT_EQ(file[25], 3) << "registers 0x05, 0x20 and 0xB0";

  const dro_contents back = read_dro(file);
  EXPECT_EQ(back.length_ms, 70010u);
  EXPECT_EQ(back.end_ms, 70010u);
  // What follows the 26 header bytes and the 3 codemap bytes is two-byte pairs, and delays count
  // as pairs just like register writes.
  EXPECT_EQ(back.length_pairs, (file.size() - 26 - 3) / 2);
  const std::vector<hand_write> expected = {{0, 0x105, 0x01},
                                            {0, 0x020, 0x21},
                                            {3, 0x120, 0x22},
                                            {300, 0x0B0, 0x31},
                                            {70000, 0x0B0, 0x11}};
  ASSERT_EQ(back.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(back.events[i].ms, expected[i].time) << i;
    EXPECT_EQ(back.events[i].reg, expected[i].reg) << i;
    EXPECT_EQ(back.events[i].value, expected[i].value) << i;
  }
}

TEST(dro_file, hardware_types_and_writes_that_cannot_change_a_chip) {
  EXPECT_EQ(dro_writer(opl_hardware::opl2).finish(0)[20], 0);
  EXPECT_EQ(dro_writer(opl_hardware::dual_opl2).finish(0)[20], 1);

  // The writer compares each write with the value the register holds, starting from zero, and
  // returns whether it was kept. Of the seven calls below only the 0x3F at 0 ms and the return to
  // zero at 2 ms pass, hence two events.
  dro_writer writer(opl_hardware::opl2);
  EXPECT_FALSE(writer.write(0, 0x40, 0x00)) << "zero to a register still zero";
  EXPECT_FALSE(writer.write(0, 0x26, 0x11)) << "no operator at offset 6";
  EXPECT_FALSE(writer.write(0, 0xF6, 0x11)) << "past the last waveform register";
  EXPECT_FALSE(writer.write(0, 0x1A0, 0x11)) << "a single OPL2 has no second chip";
  EXPECT_TRUE(writer.write(0, 0x40, 0x3F));
  EXPECT_FALSE(writer.write(1, 0x40, 0x3F)) << "the value it already holds";
  EXPECT_TRUE(writer.write(2, 0x40, 0x00)) << "back to zero changes it";
  EXPECT_EQ(read_dro(writer.finish(2)).events.size(), 2u);
}

TEST(dro_file, a_full_chip_reset_fits_the_codemap) {
  // Every register of both arrays written twice with new values: the
  // codemap holds each register number once for both banks.
  dro_writer writer(opl_hardware::opl3);
  std::size_t kept = 0;
  // Pass values 1 and 2 differ from the initial zero and from each other, so no write is refused
  // merely for repeating a value.
  for (int pass = 1; pass <= 2; ++pass) {
    for (std::uint16_t reg = 0; reg < 0x200; ++reg) {
      if (writer.write(0, reg, static_cast<std::uint8_t>(pass))) ++kept;
    }
  }
  const auto file = writer.finish(5);
  // An index has 7 bits beside the bank bit, giving 128 codes; the short and long delay codes take
  // two, which leaves 126.
  EXPECT_LE(file[25], 126);
  EXPECT_EQ(read_dro(file).events.size(), kept);
}

// Streamed into a store, a long file is handed on block by block as it is
// written (the writer keeps no more than a block of it), and comes out the
// same as written into memory.
TEST(stream_writers, hand_the_file_on_as_they_go) {
  struct row {
    const char* name;
    std::function<std::vector<std::uint8_t>(byte_store*)> write;
  };
  constexpr std::uint64_t k_writes = 200000;  // about 600 kB of file
  const row rows[] = {
      {"vgm",
       [](byte_store* out) {
         auto writer = out != nullptr ? std::make_unique<vgm_writer>(opl_hardware::opl3, *out)
                                      : std::make_unique<vgm_writer>(opl_hardware::opl3);
         for (std::uint64_t i = 0; i < k_writes; ++i) {
           if (i == k_writes / 2) writer->mark_loop(i * 3);
           writer->write(i * 3, static_cast<std::uint16_t>(0x0A0 + i % 9),
                         static_cast<std::uint8_t>(i));
         }
         if (out != nullptr) {
           // A VGM write takes at least 3 bytes, so before finish all but the last block's worth
           // must already be in the store. Waits only add to that.
           EXPECT_GE(out->size(), 3 * k_writes - block_writer::k_block_bytes);
         }
         return writer->finish(k_writes * 3 + 100, {});
       }},
      {"dro",
       [](byte_store* out) {
         auto writer = out != nullptr ? std::make_unique<dro_writer>(opl_hardware::dual_opl2, *out)
                                      : std::make_unique<dro_writer>(opl_hardware::dual_opl2);
         for (std::uint64_t i = 0; i < k_writes; ++i) {
           // The register pattern repeats after 18 writes, by which time the value has moved on by
           // 18 modulo 200: 0x0A0 gets 1 at i = 0 and 19 at i = 18. Each write therefore changes
           // its register, and the two bytes per write assumed below hold.
           writer->write(i, static_cast<std::uint16_t>((i % 2) * 0x100 + 0x0A0 + i % 9),
                         static_cast<std::uint8_t>(1 + i % 200));
         }
         if (out != nullptr) {
           EXPECT_GE(out->size(), 2 * k_writes - block_writer::k_block_bytes);
         }
         return writer->finish(k_writes + 1000);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    memory_store streamed;
    EXPECT_TRUE(r.write(&streamed).empty()) << "a streamed file is in its store";
    const std::vector<std::uint8_t> in_memory = r.write(nullptr);
    EXPECT_EQ(streamed.bytes, in_memory);
  }
  // The DRO pairs moved down behind the codemap read back at their times.
  memory_store file;
  dro_writer writer(opl_hardware::opl2, file);
  writer.write(5, 0x0B0, 0x20);
  writer.write(700, 0x0A0, 0x41);
  writer.finish(1000);
  const dro_contents back = read_dro(file.bytes);
  ASSERT_EQ(back.events.size(), 2u);
  EXPECT_EQ(back.events[1].ms, 700u);
  EXPECT_EQ(back.events[1].reg, 0x0A0);
  EXPECT_EQ(back.end_ms, 1000u);
  // Two distinct registers make a two-byte codemap between the header and the pairs.
  EXPECT_EQ(file.bytes.size(), 26u + 2 + back.length_pairs * 2);
}

// Compressing in pieces gives the bytes of compressing all at once.
TEST(stream_writers, gzip_in_pieces_is_gzip_at_once) {
  std::vector<std::uint8_t> data(300000);
  // The bytes start as a run of zeros up to i = 11 and change faster as i grows, so the compressor
  // meets both repetitive and varied input.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * i) >> 7);
  memory_store packed;
  gzip_writer gzip(packed);
  // 300000 is not a multiple of 7777: 38 full pieces cover 295526 bytes and the last one holds
  // 4474, which the min limits it to.
  for (std::size_t at = 0; at < data.size(); at += 7777)
    gzip.append(data.data() + at, std::min<std::size_t>(7777, data.size() - at));
  gzip.finish();
  EXPECT_EQ(packed.bytes, gzip_compress(data));
  EXPECT_EQ(gzip_decompress(packed.bytes), data);
}

TEST(dro_file, reader_rejects_bad_files) {
  // Thirty bytes are more than the 26-byte header, so size alone does not rule this input out; the
  // signature is missing.
  EXPECT_THROW(read_dro(std::vector<std::uint8_t>(30, 0)), format_error);
  dro_writer writer(opl_hardware::opl2);
  writer.write(0, 0x20, 1);
  auto file = writer.finish(10);
  auto short_file = file;
  // Dropping two bytes removes exactly one pair, so the data is still evenly paired but shorter
  // than the header's count.
  short_file.resize(file.size() - 2);
  EXPECT_THROW(read_dro(short_file), format_error);
  auto bad_version = file;
  bad_version[8] = 1;
  EXPECT_THROW(read_dro(bad_version), format_error);
}

}  // namespace

}  // namespace nuv
