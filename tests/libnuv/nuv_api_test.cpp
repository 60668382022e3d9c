// The C library, call by call: opening and its errors, metadata, events,
// length,
// rendering at both kinds of rate, loops and fade, exact seeking, position,
// muting and solo, level meters and the register stream.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "nuv/nuv.h"
#include "song/module_builder.h"

namespace {

using namespace nuv;

// A file that cannot be opened gives an empty vector, because both iterators then compare equal at
// once. The failure shows up later, when the bytes are opened as a song.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path sample(const std::string& name) {
  return std::filesystem::path(NUV_SHARED_DIR) / "modules" / (name + ".nuv");
}

// A handle closed at the end of the scope.
struct opened {
  // Stays null when the opening fails, which the destructor can still pass on, since nuv_close
  // accepts null.
  nuv_song* song = nullptr;
  // Tests hand in temporaries such as described_module(), which are gone once the constructor
  // returns, so the handle has to work without the caller's bytes from then on. gtest's ASSERT
  // macros cannot be used in a constructor, so a failed opening is recorded and the test runs on
  // with a null song.
  explicit opened(const std::vector<std::uint8_t>& bytes) {
    EXPECT_EQ(nuv_open_memory(bytes.data(), bytes.size(), &song), NUV_OK);
  }
  ~opened() { nuv_close(song); }
  // A copy would close the same handle a second time.
  opened(const opened&) = delete;
  opened& operator=(const opened&) = delete;
};

// Returns interleaved left and right samples, cut down to what the library delivered. A result
// shorter than 2 * frames therefore means that the song ended within the call.
std::vector<std::int16_t> render(nuv_song* song, std::size_t frames) {
  std::vector<std::int16_t> out(2 * frames);
  const std::size_t got = nuv_render_int16(song, out.data(), frames);
  out.resize(2 * got);
  return out;
}

// A two-chip song with a name and comment in code page 437, three
// instruments, two blocks and tracks on both chips.
std::vector<std::uint8_t> described_module() {
  module_layout layout;
  // 0x82 is e acute in code page 437, which the metadata test expects back as the UTF-8 bytes C3
  // A9.
  layout.name = "Caf\x82";
  layout.comment[0] = "first";
  layout.comment[2] = "third \x01";
  layout.card_type = 2;
  // The last track's number, counted from 0, so the song has four tracks. With the last left track
  // at 1, tracks 0 and 1 play on the first chip and 2 and 3 on the second.
  layout.last_track = 3;
  layout.last_left_track = 1;
  layout.tempo = 150;
  layout.speed = 4;
  layout.instruments = {{"Bass", distinct_registers(0x10)},
                        {"Lead", distinct_registers(0x20)},
                        {"", distinct_registers(0x30)}};
  // Three positions over two blocks, so that the order length and the block count cannot be
  // mistaken for each other.
  layout.positions = {0, 1, 0};
  // Each block gives its last line's number, then a chunk number for each track, with 0 for an
  // empty track: 7 makes 8 lines and 3 makes 4.
  layout.blocks = {{7, {1, 0, 0, 0}}, {3, {0, 0, 0, 0}}};
  // 0xB1 is note 49 with the top bit set, which says that an instrument byte follows, here 1.
  // Eight of these events fill the 8 lines of block 0.
  layout.chunks = {repeat_event({0xB1, 0x01}, 8)};
  return build_module(layout);
}

}  // namespace

TEST(nuv_api, version_and_status_messages) {
  EXPECT_EQ(nuv_version(), NUV_VERSION);
  EXPECT_STREQ(nuv_version_string(), NUV_VERSION_STRING);
  for (const int status :
       {NUV_OK, NUV_ERROR_INVALID_ARGUMENT, NUV_ERROR_NOT_A_MODULE, NUV_ERROR_CANNOT_OPEN,
        NUV_ERROR_OUT_OF_MEMORY, NUV_ERROR_RATE, NUV_ERROR_NOT_REACHED}) {
    EXPECT_STRNE(nuv_status_message(status), "unknown status") << status;
  }
  EXPECT_STREQ(nuv_status_message(-99), "unknown status");
  EXPECT_STREQ(nuv_status_message(NUV_ERROR_NOT_A_MODULE), "not a NUV 1.0 module");
}

TEST(nuv_api, opening_and_its_errors) {
  // Starts as a non-null value that is never followed, so that finding null after the failed
  // opening proves the call cleared it.
  nuv_song* song = reinterpret_cast<nuv_song*>(1);
  const std::vector<std::uint8_t> junk = {'N', 'U', 'V', '-', 'J', 'E', 'Y', 0, 1, 2};
  EXPECT_EQ(nuv_open_memory(junk.data(), junk.size(), &song), NUV_ERROR_NOT_A_MODULE);
  EXPECT_EQ(song, nullptr);
  EXPECT_EQ(nuv_open_memory(nullptr, 10, &song), NUV_ERROR_INVALID_ARGUMENT);
  // Null with a size of 0 counts as an empty module and is judged by its content, while null with
  // a size of 10 above is a wrong argument.
  EXPECT_EQ(nuv_open_memory(nullptr, 0, &song), NUV_ERROR_NOT_A_MODULE);
  EXPECT_EQ(nuv_open_memory(junk.data(), junk.size(), nullptr), NUV_ERROR_INVALID_ARGUMENT);
  // Cleared first, so that the ENOENT checked below can only come from the opening that follows.
  errno = 0;
  EXPECT_EQ(nuv_open_file("/nonexistent/song.nuv", &song), NUV_ERROR_CANNOT_OPEN);
  EXPECT_EQ(errno, ENOENT);
  // On Linux a directory can be opened for reading and only the read fails, so this case is
  // separate from the missing file.
  EXPECT_EQ(nuv_open_file(NUV_SHARED_DIR, &song), NUV_ERROR_CANNOT_OPEN) << "a directory";
  EXPECT_EQ(nuv_open_file(nullptr, &song), NUV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(nuv_open_file(sample("example-52-bytes").c_str(), &song), NUV_OK);
  EXPECT_NE(song, nullptr);
  nuv_close(song);
  nuv_close(nullptr);
}

TEST(nuv_api, metadata) {
  opened s(described_module());
  // EXPECT_STREQ tells a null pointer from an empty string, so the checks against "" below also
  // show that these calls return a usable string.
  EXPECT_STREQ(nuv_name(s.song), "Caf\xC3\xA9");
  EXPECT_STREQ(nuv_comment_line(s.song, 0), "first");
  EXPECT_STREQ(nuv_comment_line(s.song, 1), "");
  EXPECT_STREQ(nuv_comment_line(s.song, 2), "third \xE2\x98\xBA")
      << "control codes as their glyphs";
  EXPECT_STREQ(nuv_comment_line(s.song, 14), "");
  EXPECT_EQ(nuv_card_type(s.song), 2);
  EXPECT_EQ(nuv_track_count(s.song), 4);
  EXPECT_EQ(nuv_instrument_count(s.song), 3);
  // Instruments count from 1 here, so the second entry of the layout is number 2. Number 4 is one
  // past the last of the three.
  EXPECT_STREQ(nuv_instrument_name(s.song, 2), "Lead");
  EXPECT_STREQ(nuv_instrument_name(s.song, 0), "") << "the silent instrument has no name to show";
  EXPECT_STREQ(nuv_instrument_name(s.song, 4), "");
  EXPECT_EQ(nuv_order_length(s.song), 3);
  EXPECT_EQ(nuv_order_block(s.song, 1), 1);
  EXPECT_EQ(nuv_order_block(s.song, 3), -1);
  EXPECT_EQ(nuv_block_count(s.song), 2);
  EXPECT_EQ(nuv_block_lines(s.song, 0), 8);
  EXPECT_EQ(nuv_block_lines(s.song, 2), -1);
  // Card type 2, last left track 1: tracks 2 and 3 on the second chip.
  const int channels[] = {0, 1, 9, 10};
  // A chip has nine channels, so the second chip's begin at 9 and tracks 2 and 3 land on 9 and 10.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(nuv_track_channel(s.song, t), channels[t]) << t;
  EXPECT_EQ(nuv_track_channel(s.song, 4), -1);
  EXPECT_EQ(nuv_tempo(s.song), 150);
  EXPECT_EQ(nuv_speed(s.song), 4);
  // Without a handle, text calls answer with an empty string and number calls with -1.
  EXPECT_STREQ(nuv_name(nullptr), "");
  EXPECT_EQ(nuv_card_type(nullptr), -1);
}

TEST(nuv_api, events_as_the_cursor_reads_them) {
  // Block 0 has 12 lines and block 1 8, both on chunk 1, which so holds 8
  // events; track 1 is empty in block 0.
  module_layout layout;
  layout.last_track = 1;
  layout.instruments = {{"", distinct_registers(0x10)}};
  layout.blocks = {{11, {1, 0}}, {7, {1, 1}}};
  // The top bit of a byte says that more of the event follows. In the first event 0xB1 is note 49
  // with an instrument byte to come, 0x82 is instrument 2 with effects to come, 0x83 0x40 is
  // effect 3 with another pair after it, and 0x0C 0x3F is effect 12, the last. The fourth event
  // has neither note nor instrument, but six pairs, for effects 1, 2, 3, 4, 15 and 16.
  const std::vector<std::uint8_t> chunk = {
      0xB1, 0x82, 0x83, 0x40, 0x0C, 0x3F,  // note 49, instrument 2, effects 3 and 12
      0x7F,                                // key off
      0xA5, 0x00,                          // note 37, instrument byte without a change
      0x80, 0x80, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03, 0x84,
      0x04, 0x8F, 0xFF, 0x10, 0x7F, 0x00, 0x00, 0x00, 0x00};  // six effect pairs, then blank lines
  layout.chunks = {chunk};
  opened s(build_module(layout));
  nuv_event e{};
  ASSERT_EQ(nuv_get_event(s.song, 0, 0, 0, &e), NUV_OK);
  EXPECT_EQ(e.note, 49);
  EXPECT_EQ(e.instrument, 2);
  ASSERT_EQ(e.effect_count, 2);
  EXPECT_EQ(e.effects[0].effect, 3);
  EXPECT_EQ(e.effects[0].parameter, 0x40);
  EXPECT_EQ(e.effects[1].effect, 12);
  EXPECT_EQ(e.effects[1].parameter, 0x3F);
  ASSERT_EQ(nuv_get_event(s.song, 1, 1, 1, &e), NUV_OK) << "the same chunk in another block";
  // 0x7F has no top bit, so the event is this one byte.
  EXPECT_EQ(e.note, 127);
  EXPECT_EQ(e.effect_count, 0);
  ASSERT_EQ(nuv_get_event(s.song, 0, 0, 2, &e), NUV_OK);
  EXPECT_EQ(e.note, 37);
  EXPECT_EQ(e.instrument, 0);
  ASSERT_EQ(nuv_get_event(s.song, 0, 0, 3, &e), NUV_OK);
  EXPECT_EQ(e.note, 0);
  EXPECT_EQ(e.effect_count, 6) << "all pairs counted, the first four kept";
  // Index 3 is the last slot kept and holds the pair 0x84 0x04; effects 15 and 16 are only
  // counted.
  EXPECT_EQ(e.effects[3].effect, 4);
  EXPECT_EQ(e.effects[3].parameter, 4);
  // Lines the data does not reach, and an empty track, hold nothing.
  const nuv_event empty{};
  for (const auto& [block, track, line] : {std::tuple{0, 0, 8}, {0, 0, 11}, {0, 1, 0}}) {
    e.note = -1;
    ASSERT_EQ(nuv_get_event(s.song, block, track, line, &e), NUV_OK) << block << track << line;
    EXPECT_EQ(std::memcmp(&e, &empty, sizeof e), 0) << block << " " << track << " " << line;
  }
  ASSERT_EQ(nuv_get_event(s.song, 0, 0, 7, &e), NUV_OK);
  EXPECT_EQ(e.note, 0) << "the last event the data holds";
  for (const auto& [block, track, line] : {std::tuple{0, 0, 12},
                                           {1, 0, 8},
                                           {2, 0, 0},
                                           {-1, 0, 0},
                                           {0, 2, 0},
                                           {0, -1, 0},
                                           {0, 0, -1}}) {
    EXPECT_EQ(nuv_get_event(s.song, block, track, line, &e), NUV_ERROR_INVALID_ARGUMENT)
        << block << " " << track << " " << line;
  }
  EXPECT_EQ(nuv_get_event(s.song, 0, 0, 0, nullptr), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_get_event(nullptr, 0, 0, 0, &e), NUV_ERROR_INVALID_ARGUMENT);
}

TEST(nuv_api, length_with_the_exact_repeat) {
  opened s(read_bytes(sample("card0-9-tracks")));
  nuv_length length{};
  ASSERT_EQ(nuv_get_length(s.song, &length), NUV_OK);
  EXPECT_EQ(length.ending, NUV_ENDING_LOOPS);
  EXPECT_EQ(length.ticks, 616u);
  EXPECT_NEAR(length.seconds, 13.860, 0.001);
  // Ticks 31 to 616 make up the loop's 586 ticks, so tick 617 would be the loop start again.
  EXPECT_EQ(length.loop_start_tick, 31u);
  EXPECT_EQ(length.loop_line, 6);
  EXPECT_EQ(length.loop_ticks, 586u);
  ASSERT_TRUE(length.has_exact_repeat);
  EXPECT_EQ(length.exact_start_tick, 366u);
  // Two musical loops of 586 ticks: the state repeats exactly only on every second pass.
  EXPECT_EQ(length.exact_period_ticks, 1172u);
  EXPECT_EQ(length.exact_musical_loops, 2u);
  EXPECT_EQ(nuv_get_length(s.song, nullptr), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_get_length(nullptr, &length), NUV_ERROR_INVALID_ARGUMENT);
}

TEST(nuv_api, rates_loops_and_the_end) {
  opened s(read_bytes(sample("example-52-bytes")));
  EXPECT_EQ(nuv_rate(s.song), static_cast<unsigned>(NUV_NATIVE_RATE));
  for (const unsigned bad : {0u, 7999u, 384001u})
    EXPECT_EQ(nuv_set_rate(s.song, bad), NUV_ERROR_RATE) << bad;
  ASSERT_EQ(nuv_set_rate(s.song, 48000), NUV_OK);
  EXPECT_EQ(nuv_rate(s.song), 48000u);
  // Once through to the loop point, no fade: 0.186 s.
  ASSERT_EQ(nuv_set_loops(s.song, 1, 0), NUV_OK);
  const std::int64_t total = nuv_total_frames(s.song);
  // 0.186 s at 48000 is 8928 frames, and the tolerance of 48 frames is 1 ms.
  EXPECT_NEAR(static_cast<double>(total), 0.186 * 48000, 48);
  // Asks for far more than the song holds, so the render must stop by itself, and on exactly the
  // frame that nuv_total_frames announced.
  const auto all = render(s.song, 100000);
  EXPECT_EQ(static_cast<std::int64_t>(all.size() / 2), total);
  EXPECT_TRUE(nuv_ended(s.song));
  // A null buffer is accepted when no frames are asked for.
  EXPECT_EQ(nuv_render_int16(s.song, nullptr, 0), 0u);
  // For ever.
  ASSERT_EQ(nuv_set_loops(s.song, 0, 0), NUV_OK);
  EXPECT_EQ(nuv_total_frames(s.song), -1);
  EXPECT_FALSE(nuv_ended(s.song));
  // 20000 frames are more than two passes of about 8928, so the song must really have gone round,
  // after having ended above.
  EXPECT_EQ(render(s.song, 20000).size(), 40000u);
  EXPECT_EQ(nuv_set_loops(s.song, 2, -1), NUV_ERROR_INVALID_ARGUMENT);
  // NaN compares false with everything, so a plain test for a negative fade would let it through.
  EXPECT_EQ(nuv_set_loops(s.song, 2, NAN), NUV_ERROR_INVALID_ARGUMENT);
}

TEST(nuv_api, floats_are_the_samples_over_32768_and_a_fade_ends_in_silence) {
  // Rendering moves a handle on, so each sample format gets its own, with the same settings and
  // starting from the first frame.
  opened a(read_bytes(sample("card3-every-effect-number")));
  opened b(read_bytes(sample("card3-every-effect-number")));
  ASSERT_EQ(nuv_set_loops(a.song, 1, 0.5), NUV_OK);
  ASSERT_EQ(nuv_set_loops(b.song, 1, 0.5), NUV_OK);
  const auto ints = render(a.song, 200000);
  // Room for 32 frames more than the integer render gave, so a float render that ran on too long
  // would return a larger count.
  std::vector<float> floats(ints.size() + 64);
  const std::size_t got = nuv_render_float(b.song, floats.data(), floats.size() / 2);
  ASSERT_EQ(2 * got, ints.size());
  // Every 16-bit value fits a float and 32768 is a power of two, so the division is exact and the
  // samples can be compared for equality.
  for (std::size_t i = 0; i < ints.size(); ++i)
    ASSERT_EQ(floats[i], static_cast<float>(ints[i]) / 32768.0f) << i;
  // The last frame's right sample, then its left one.
  EXPECT_EQ(ints[ints.size() - 1], 0);
  EXPECT_EQ(ints[ints.size() - 2], 0);
}

TEST(nuv_api, seeking_is_exact_and_the_position_follows) {
  const auto module = read_bytes(sample("card2-busy-15-tracks"));
  opened straight(module);
  opened seeking(module);
  // Both handles loop for ever, so that the song's end cannot cut the reference short of its four
  // seconds.
  ASSERT_EQ(nuv_set_loops(straight.song, 0, 0), NUV_OK);
  ASSERT_EQ(nuv_set_loops(seeking.song, 0, 0), NUV_OK);
  const auto reference = render(straight.song, 4 * NUV_NATIVE_RATE);
  // The order makes the handle seek forward, then back behind what it has already played, then
  // forward again.
  for (const double seconds : {2.5, 0.25, 3.0}) {
    ASSERT_EQ(nuv_seek_seconds(seeking.song, seconds), NUV_OK);
    const auto frame = static_cast<std::size_t>(std::llround(seconds * NUV_NATIVE_RATE));
    nuv_position p{};
    ASSERT_EQ(nuv_get_position(seeking.song, &p), NUV_OK);
    EXPECT_EQ(p.frame, frame);
    // A seek lands on a whole frame, so the time can differ slightly from the one asked for.
    EXPECT_NEAR(p.seconds, seconds, 1e-4);
    const auto after = render(seeking.song, 5000);
    ASSERT_TRUE(std::equal(after.begin(), after.end(),
                           reference.begin() + 2 * static_cast<std::ptrdiff_t>(frame)))
        << "after a seek to " << seconds << " s";
  }
  EXPECT_EQ(nuv_seek_seconds(seeking.song, -1), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_seek_seconds(seeking.song, NAN), NUV_ERROR_INVALID_ARGUMENT);
  // An order position's line: the position shows it once its tick has run.
  ASSERT_EQ(nuv_seek_order(seeking.song, 2, 0), NUV_OK);
  render(seeking.song, 1);
  nuv_position p{};
  ASSERT_EQ(nuv_get_position(seeking.song, &p), NUV_OK);
  EXPECT_EQ(p.order_position, 2);
  EXPECT_EQ(p.line, 0);
  EXPECT_GT(p.tick, 0u);
  // Position 99 is a possible argument that playback never comes to, so it gets a different error
  // from the negative position below.
  EXPECT_EQ(nuv_seek_order(seeking.song, 99, 0), NUV_ERROR_NOT_REACHED);
  EXPECT_EQ(nuv_seek_order(seeking.song, -1, 0), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_get_position(seeking.song, nullptr), NUV_ERROR_INVALID_ARGUMENT);
}

TEST(nuv_api, muting_solo_and_levels) {
  opened s(read_bytes(sample("card3-busy-18-tracks")));
  opened loud(read_bytes(sample("card3-busy-18-tracks")));
  EXPECT_EQ(nuv_muted_channels(s.song), 0u);
  // One bit for each channel, 0 to 17, so bit 18 is the first one refused.
  EXPECT_EQ(nuv_set_muted_channels(s.song, 1u << 18), NUV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(nuv_solo_track(s.song, 5), NUV_OK);
  // Solo is expressed as a mute mask: all 18 bits set except that of channel 5, where track 5
  // plays on this card.
  EXPECT_EQ(nuv_muted_channels(s.song), 0x3FFFFu & ~(1u << 5));
  // This also moves both handles on by 20000 frames; the level checks below need that, as notes
  // must have been played by then.
  EXPECT_NE(render(s.song, 20000), render(loud.song, 20000));
  nuv_channel_level levels[NUV_MAX_CHANNELS];
  ASSERT_EQ(nuv_get_channel_levels(loud.song, levels, NUV_MAX_CHANNELS), NUV_OK);
  int keyed = 0;
  for (const nuv_channel_level& l : levels) {
    EXPECT_GE(l.level, 0.0f);
    EXPECT_LE(l.level, 1.0f);
    keyed += l.key_on;
  }
  EXPECT_GT(keyed, 0) << "a busy song has notes on";
  ASSERT_EQ(nuv_get_channel_levels(s.song, levels, NUV_MAX_CHANNELS), NUV_OK);
  for (int ch = 0; ch < NUV_MAX_CHANNELS; ++ch) {
    // Channel 5 may be between notes at this frame, so nothing is expected of it.
    if (ch != 5) {
      EXPECT_EQ(levels[ch].key_on, 0) << "muted channel " << ch;
    }
  }
  ASSERT_EQ(nuv_solo_track(s.song, -1), NUV_OK);
  EXPECT_EQ(nuv_muted_channels(s.song), 0u);
  EXPECT_EQ(nuv_solo_track(s.song, 18), NUV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(nuv_get_channel_levels(s.song, levels, 19), NUV_ERROR_INVALID_ARGUMENT);
  opened two_chips(described_module());
  EXPECT_EQ(nuv_solo_track(two_chips.song, 0), NUV_OK);
  // Solo mutes only channels that the song's tracks use: tracks 1, 2 and 3 play on channels 1, 9
  // and 10, and the other channels stay out of the mask.
  EXPECT_EQ(nuv_muted_channels(two_chips.song), (1u << 1) | (1u << 9) | (1u << 10));
}

TEST(nuv_api, the_register_stream_with_its_clocks) {
  opened s(read_bytes(sample("example-52-bytes")));
  struct seen {
    std::vector<std::uint64_t> clocks;
    std::vector<std::uint16_t> regs;
  } writes;
  // A lambda without captures converts to a plain C function pointer, so the vectors reach it
  // through the context argument.
  const auto record = [](void* context, std::uint64_t clock, std::uint16_t reg, std::uint8_t) {
    auto& w = *static_cast<seen*>(context);
    w.clocks.push_back(clock);
    w.regs.push_back(reg);
  };
  // Moves playback off the start, so that the position check at the end can show whether the
  // capture disturbed it.
  const auto before = render(s.song, 1000);
  ASSERT_EQ(nuv_capture_writes(s.song, 2, record, &writes), NUV_OK);
  // The AdLib's reset and set-up (225 writes) at clock 0, then ticks 1 and 2.
  ASSERT_GT(writes.clocks.size(), 225u);
  for (std::size_t i = 0; i < 225; ++i) ASSERT_EQ(writes.clocks[i], 0u) << i;
  EXPECT_GE(writes.clocks[225], 17045u) << "tick 1 fires one divisor in";
  // Equal clocks are allowed, since the set-up writes all share clock 0; the stream just may not
  // run backwards.
  for (std::size_t i = 1; i < writes.clocks.size(); ++i)
    ASSERT_GE(writes.clocks[i], writes.clocks[i - 1]);
  // On an OPL chip this register holds the key-on bit of channel 0.
  EXPECT_EQ(writes.regs[0], 0xB0);
  // Playback went on where it was.
  nuv_position p{};
  nuv_get_position(s.song, &p);
  EXPECT_EQ(p.frame, 1000u);
  EXPECT_EQ(nuv_capture_writes(s.song, 2, nullptr, nullptr), NUV_ERROR_INVALID_ARGUMENT);
}
