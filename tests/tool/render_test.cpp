// Renders: bit-exact with the chip model fed the trace's port stream at the
// native rate, streaming to stdout, muting and stems, batches, fades.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "hw/sound_card.h"
#include "module_builder.h"
#include "nuv_version.h"
#include "test_support.h"
#include "tool/lib/loaded_module.h"
#include "trace_replay.h"

namespace nuv {

namespace {

using namespace test_support;

std::string module_path(const std::string& name) {
  return (std::filesystem::path(NUV_SHARED_DIR) / "modules" / name).string();
}

struct audio {
  int rate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;
};

audio read_audio(const std::string& path) {
  audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return a;
  a.rate = info.samplerate;
  a.channels = info.channels;
  a.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

std::vector<std::int16_t> as_samples(const std::string& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The sound card driven straight from the trace: each write acts before
// native frame ceil(t / 24) of its bus clock t (see trace_replay.h); the card
// for the module goes in after the first chip reset (223 writes), before the
// set-up.
std::vector<std::int16_t> chips_fed_from_trace(const std::string& path, std::uint64_t frames) {
  loaded_module m;
  std::string error;
  EXPECT_TRUE(load_module(path, m, &error)) << error;
  const run_result trace = run_nuvtool({"trace", path, "--ticks", "400"});
  EXPECT_EQ(trace.exit_status, 0);
  const replayed_trace replay = replay_trace(trace.out);
  EXPECT_GT(replay.tick_clock.back(), frames * 24) << "the trace must outlast the render";
  auto card = std::make_unique<sound_card>();
  std::vector<std::int16_t> out(frames * 2);
  std::uint64_t made = 0;
  int reset_writes = 0;
  for (const trace_write& w : replay.writes) {
    const std::uint64_t due = std::min<std::uint64_t>(frames, (w.clock + 23) / 24);
    if (due > made) {
      card->generate(out.data() + made * 2, due - made);
      made = due;
    }
    if (made == frames) break;
    card->write_port(w.port, w.value);
    if (w.port == 0x389 && ++reset_writes == 223) card->select_card_type(m.the_song->card_type);
  }
  if (made < frames) card->generate(out.data() + made * 2, frames - made);
  return out;
}

class native_render : public ::testing::TestWithParam<std::string> {};

TEST_P(native_render, is_the_chip_model_fed_with_the_trace) {
  if (!std::filesystem::exists(module_path(GetParam()))) GTEST_SKIP() << "no sample modules";
  scratch_dir dir;
  const std::string out = dir.file("song.wav");
  // --seconds alone cuts the song there, with no fade.
  const run_result r = run_nuvtool(
      {"render", module_path(GetParam()), "-o", out, "--rate", "native", "--seconds", "1"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  const audio a = read_audio(out);
  EXPECT_EQ(a.rate, 49716);
  ASSERT_EQ(a.channels, 2);
  // One second is 1193182 timer clocks: ceil(1193182 / 24) frames.
  ASSERT_EQ(a.samples.size(), 49716u * 2);
  const std::vector<std::int16_t> expected = chips_fed_from_trace(module_path(GetParam()), 49716);
  ASSERT_EQ(a.samples.size(), expected.size());
  std::size_t first_difference = a.samples.size();
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    if (a.samples[i] != expected[i]) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, a.samples.size()) << "first differing sample";
  EXPECT_TRUE(std::any_of(a.samples.begin(), a.samples.end(), [](std::int16_t s) {
    return s != 0;
  })) << "silent";
}

INSTANTIATE_TEST_SUITE_P(shared_modules, native_render,
                         ::testing::Values("card0-9-tracks.nuv", "card1-18-tracks.nuv",
                                           "card2-busy-15-tracks.nuv", "card3-busy-18-tracks.nuv",
                                           "card3-every-effect-number.nuv"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param.substr(0, param.param.size() - 4);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(render, standard_output_streams_raw_or_wav_and_a_closed_pipe_ends_quietly) {
  scratch_dir dir;
  const std::string song = module_path("card2-3-tracks.nuv");
  const std::vector<std::string> common = {"render",    song,  "--rate", "native",
                                           "--seconds", "0.5", "--fade", "0"};
  std::vector<std::string> to_file = common;
  to_file.insert(to_file.end(), {"-o", dir.file("song.wav")});
  ASSERT_EQ(run_nuvtool(to_file).exit_status, 0);
  const audio file = read_audio(dir.file("song.wav"));

  std::vector<std::string> raw = common;
  raw.insert(raw.end(), {"-o", "-"});
  const run_result raw_run = run_nuvtool(raw);
  ASSERT_EQ(raw_run.exit_status, 0) << raw_run.err;
  EXPECT_EQ(raw_run.err, "");
  EXPECT_EQ(as_samples(raw_run.out), file.samples);

  std::vector<std::string> wav = raw;
  wav.insert(wav.end(), {"--format", "wav"});
  const run_result wav_run = run_nuvtool(wav);
  ASSERT_EQ(wav_run.exit_status, 0) << wav_run.err;
  write_text(dir.file("piped.wav"), wav_run.out);
  const audio piped = read_audio(dir.file("piped.wav"));
  EXPECT_EQ(piped.rate, 49716);
  EXPECT_EQ(piped.samples, file.samples);

  // A minute of audio into a reader that takes 1000 bytes and leaves.
  const run_result pipe =
      run_shell("bash -c " +
                shell_quote(shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) +
                            " -o - --seconds 60 | head -c 1000 >/dev/null; echo ${PIPESTATUS[0]}"));
  EXPECT_EQ(pipe.out, "0\n");
  EXPECT_EQ(pipe.err, "");
}

TEST(render, stems_add_up_to_the_mix_and_muting_takes_a_track_out) {
  // An OPL3 sums its channels: without clipping, the stems of every track
  // add up to the mix, so each stem holds its track at exactly its time.
  scratch_dir dir;
  const std::string song = module_path("card3-every-effect-number.nuv");
  const std::vector<std::string> common = {song, "--rate", "native", "--seconds",
                                           "1",  "--fade", "0"};
  auto render = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), common.begin(), common.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const run_result r = run_nuvtool(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
  };
  render({"-o", dir.file("mix.wav")});
  render({"-o", dir.file("stem.wav"), "--stems"});
  render({"-o", dir.file("muted.wav"), "--mute", "2"});
  render({"-o", dir.file("solo.wav"), "--solo", "2,4"});
  const audio mix = read_audio(dir.file("mix.wav"));
  std::vector<audio> stems;
  for (int t = 0; t < 10; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "stem.track%02d.wav", t);
    ASSERT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    stems.push_back(read_audio(dir.file(name)));
    ASSERT_EQ(stems.back().samples.size(), mix.samples.size());
  }
  const audio muted = read_audio(dir.file("muted.wav"));
  const audio solo = read_audio(dir.file("solo.wav"));
  int sounding_stems = 0;
  for (const audio& s : stems)
    sounding_stems +=
        std::any_of(s.samples.begin(), s.samples.end(), [](std::int16_t v) { return v != 0; });
  EXPECT_GE(sounding_stems, 3);
  // Not to the last bit: an operator at rest outputs 0 or -1 (its negative
  // half is the one's complement), so every muted channel of a stem may add
  // -1 per operator. A stem a frame early or late would differ by far more.
  constexpr int k_tracks = 10;
  double diff_energy = 0;
  double mix_energy = 0;
  for (std::size_t i = 0; i < mix.samples.size(); ++i) {
    int sum = 0;
    for (const audio& s : stems) sum += s.samples[i];
    ASSERT_LE(std::abs(sum - mix.samples[i]), 2 * k_tracks * (k_tracks - 1)) << "sample " << i;
    ASSERT_LE(std::abs(muted.samples[i] - (mix.samples[i] - stems[2].samples[i])), 2 * k_tracks)
        << "sample " << i;
    ASSERT_LE(std::abs(solo.samples[i] - (stems[2].samples[i] + stems[4].samples[i])), 2 * k_tracks)
        << "sample " << i;
    diff_energy += static_cast<double>(sum - mix.samples[i]) * (sum - mix.samples[i]);
    mix_energy += static_cast<double>(mix.samples[i]) * mix.samples[i];
  }
  EXPECT_LT(diff_energy, mix_energy * 1e-4) << "the stems' sum is the mix to within -40 dB";
}

TEST(render, several_inputs_render_in_parallel_into_a_folder) {
  scratch_dir dir;
  const std::vector<std::string> songs = {module_path("card0-9-tracks.nuv"),
                                          module_path("card2-3-tracks.nuv"),
                                          module_path("card3-busy-18-tracks.nuv")};
  std::vector<std::string> args = {"render"};
  args.insert(args.end(), songs.begin(), songs.end());
  args.insert(args.end(),
              {"--out-dir", dir.path().string(), "--seconds", "0.5", "--format", "flac"});
  const run_result r = run_nuvtool(args);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"card0-9-tracks.flac", "card2-3-tracks.flac",
                                                     "card3-busy-18-tracks.flac"}));
  for (const std::string& song : songs) {
    const std::string alone = dir.file("alone.wav");
    ASSERT_EQ(run_nuvtool({"render", song, "-o", alone, "--seconds", "0.5"}).exit_status, 0);
    const std::string stem = std::filesystem::path(song).stem().string();
    const audio batch = read_audio(dir.file(stem + ".flac"));
    EXPECT_EQ(batch.rate, 48000);
    EXPECT_EQ(batch.samples, read_audio(alone).samples) << stem;
    std::filesystem::remove(alone);
  }
}

TEST(render, default_length_fades_a_loop_and_ends_a_stop_where_it_stops) {
  scratch_dir dir;
  // Loops from the start every 24 ticks of 17045 clocks.
  module_recipe looping;
  looping.blocks = {blank_block(1, 4)};
  looping.blocks[0].tracks[0][0] = ev(49, 1);
  write_bytes(dir.file("loop.nuv"), build_module(looping));
  module_recipe stopping = looping;
  stopping.blocks[0].tracks[0][3] = ev(0, 0, {{15, 255}});
  write_bytes(dir.file("stop.nuv"), build_module(stopping));

  ASSERT_EQ(run_nuvtool({"render", dir.file("loop.nuv"), "-o", dir.file("loop.wav"), "--rate",
                         "native", "--fade", "0.1"})
                .exit_status,
            0);
  ASSERT_EQ(
      run_nuvtool({"render", dir.file("stop.nuv"), "-o", dir.file("stop.wav"), "--rate", "native"})
          .exit_status,
      0);
  const audio loop = read_audio(dir.file("loop.wav"));
  // Up to the loop (tick 1, clock 17045), then the loop twice: 17045 + 2 * 24 * 17045.
  EXPECT_EQ(loop.samples.size() / 2, (17045u * 49 + 23) / 24);
  EXPECT_EQ(loop.samples.back(), 0) << "faded to silence";
  const audio stop = read_audio(dir.file("stop.wav"));
  // Stopped in tick 19 (line 3), which lasts until clock 20 * 17045.
  EXPECT_EQ(stop.samples.size() / 2, (17045u * 20 + 23) / 24);
  const std::size_t tail = stop.samples.size() - 2 * 200;
  EXPECT_TRUE(std::any_of(stop.samples.begin() + static_cast<std::ptrdiff_t>(tail),
                          stop.samples.end(), [](std::int16_t v) { return v != 0; }))
      << "no fade: the note still sounds at the end";

  // 48 kHz: the same stretch of time.
  ASSERT_EQ(run_nuvtool({"render", dir.file("stop.nuv"), "-o", dir.file("stop48.wav")}).exit_status,
            0);
  const audio stop48 = read_audio(dir.file("stop48.wav"));
  EXPECT_EQ(stop48.rate, 48000);
  const double native_frames = static_cast<double>(stop.samples.size() / 2);
  EXPECT_NEAR(static_cast<double>(stop48.samples.size() / 2),
              native_frames * 48000.0 * 288.0 / 14318180.0, 0.5);
}

}  // namespace

}  // namespace nuv

namespace nuv {

namespace {

using namespace test_support;

// What libsndfile reads back of one tag; "" when the file has none.
std::string tag_of(const std::string& path, int kind) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return "cannot open: " + std::string(sf_strerror(nullptr));
  const char* text = sf_get_string(f, kind);
  const std::string value = text != nullptr ? text : "";
  sf_close(f);
  return value;
}

// The song's name and non-empty comment lines, from code page 437 (0x82 is
// e-acute, 0x0E a double note), in every tagged format, as libsndfile reads
// them back and as metaflac and soxi show them; --no-tags leaves them out.
TEST(render, files_carry_the_songs_name_and_comment_as_tags) {
  scratch_dir dir;
  module_recipe recipe;
  recipe.name = "Caf\x82 \x0E";
  recipe.comment = {"first line", "", "third line"};
  recipe.blocks = {blank_block(1, 4)};
  recipe.blocks[0].tracks[0][0] = ev(37, 1);
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(recipe));
  const std::string software = std::string("nuvtool ") + NUV_VERSION;
  for (const char* ext : {"wav", "flac", "ogg", "opus", "aiff"}) {
    const std::string out = dir.file(std::string("tagged.") + ext);
    const std::string bare = dir.file(std::string("bare.") + ext);
    ASSERT_EQ(run_nuvtool({"render", song, "-o", out, "--seconds", "0.5"}).exit_status, 0) << ext;
    ASSERT_EQ(
        run_nuvtool({"render", song, "-o", bare, "--seconds", "0.5", "--no-tags"}).exit_status, 0)
        << ext;
    EXPECT_EQ(tag_of(out, SF_STR_TITLE), "Caf\u00E9 \u266B") << ext;
    EXPECT_EQ(tag_of(out, SF_STR_COMMENT), "first line\nthird line") << ext;
    // libsndfile adds its own name and version to the software tag.
    EXPECT_EQ(tag_of(out, SF_STR_SOFTWARE).substr(0, software.size()), software) << ext;
    for (int kind : {SF_STR_TITLE, SF_STR_COMMENT, SF_STR_SOFTWARE})
      EXPECT_EQ(tag_of(bare, kind), "") << ext << " --no-tags, tag " << kind;
  }
  // Tags as stored (UTF-8), whatever the locale.
  const run_result flac = run_shell("metaflac --no-utf8-convert --export-tags-to=- " +
                                    shell_quote(dir.file("tagged.flac")));
  EXPECT_EQ(flac.exit_status, 0) << flac.err;
  EXPECT_NE(flac.out.find("title=Caf\u00E9 \u266B\n"), std::string::npos) << flac.out;
  EXPECT_NE(flac.out.find("comment=first line\nthird line\n"), std::string::npos) << flac.out;
  EXPECT_NE(flac.out.find("software=" + software), std::string::npos) << flac.out;
  EXPECT_EQ(run_shell("metaflac --no-utf8-convert --export-tags-to=- " +
                      shell_quote(dir.file("bare.flac")))
                .out,
            "");
  const run_result ogg = run_shell("soxi -a " + shell_quote(dir.file("tagged.ogg")));
  EXPECT_NE(ogg.out.find("TITLE=Caf\u00E9 \u266B\n"), std::string::npos) << ogg.out;
  EXPECT_NE(ogg.out.find("COMMENT=first line\nthird line\n"), std::string::npos) << ogg.out;
  // AIFF's annotation is what soxi shows of that file.
  EXPECT_EQ(run_shell("soxi -a " + shell_quote(dir.file("tagged.aiff"))).out,
            "first line\nthird line\n");
}

}  // namespace

}  // namespace nuv
