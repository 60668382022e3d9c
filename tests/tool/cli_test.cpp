// The command line: help, exact info output, JSON, usage errors and
// failed outputs, each with its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "module_builder.h"
#include "test_support.h"

namespace nuv {

namespace {

using namespace test_support;

// Name and comment in code page 437 (0x82 is e-acute, 0x0E a double note),
// OPL3 with tracks 0-1 left and 2-3 right, an intro position, a loop that
// jumps back to position 1, vibrato and a tempo change.
module_recipe sample_recipe() {
  // Four tracks with a last left track of 1 give the split into 0-1 and 2-3 that the info tests
  // expect. At 4 ticks per line the first block lasts 16 ticks and the other two 8 each. The
  // lengths in info_text and info_json rest on these numbers, so a change here needs new figures
  // there.
  module_recipe recipe;
  // The space after \x82 matters: a hex escape takes in whatever hex digits follow it, so a letter
  // from a to f in its place would become part of the escape.
  recipe.name = "Caf\x82 \x0E";
  recipe.comment = {"first line", "", "third line"};
  recipe.card_type = 3;
  recipe.tracks = 4;
  recipe.last_left_track = 1;
  recipe.tempo = 150;
  recipe.speed = 4;
  // Given names alone, the instruments take their registers from the defaults of
  // instrument_recipe. They are numbered from 1, so ev(37, 1) plays Bass and ev(49, 2, ...) plays
  // Lead.
  recipe.instruments = {instrument_recipe{"Bass"}, instrument_recipe{"Lead"}};
  recipe.order = {0, 1, 2};
  // The first argument is the number of tracks, the second the number of lines. Events are then
  // set by track first and line second.
  recipe.blocks = {blank_block(4, 4), blank_block(4, 2), blank_block(4, 2)};
  recipe.blocks[0].tracks[0][0] = ev(37, 1);
  recipe.blocks[1].tracks[2][0] = ev(49, 2, {{4, 0x52}});
  // Both effects sit on the last line of the song: 15 sets tempo 120 and 11 jumps to position 1.
  // The first pass through position 1 therefore runs at tempo 150 and later ones at 120.
  recipe.blocks[2].tracks[3][1] = ev(0, 0, {{15, 120}, {11, 1}});
  recipe.blocks[2].tracks[1].clear();  // no data for track 1 in block 2
  return recipe;
}

TEST(cli, every_subcommand_has_help) {
  for (const char* sub : {"info", "length", "render", "export", "trace", "opl-script"}) {
    const run_result r = run_nuvtool({sub, "--help"});
    EXPECT_EQ(r.exit_status, 0) << sub;
    // Looked for in stdout, since help that was asked for is normal output and not an error.
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << sub;
  }
}

TEST(cli, info_text) {
  scratch_dir dir;
  const std::string path = dir.file("cafe.nuv");
  write_bytes(path, build_module(sample_recipe()));
  const run_result r = run_nuvtool({"info", path});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "file:        " + path +
                "\n"
                "name:        Caf\u00E9 \u266B\n"
                "comment:     first line\n"
                "             third line\n"
                "card:        type 3, Sound Blaster with an OPL3 (stereo)\n"
                "tracks:      4; left: 0-1, right: 2-3 (last left track 1)\n"
                "tempo:       150 (timer divisor 15297, 78.00 ticks per second)\n"
                "speed:       4 ticks per line\n"
                "register BD: 0x00\n"
                "length:      0:00.616 (44 ticks), then loops from 0:00.373 (tick 29, position 2 "
                "line 1; loop 0:00.242, 16 ticks); "
                "repeats exactly from 0:00.388 (tick 30) every 0:00.485 (32 ticks, 2 loops)\n"
                "instruments: 2\n"
                "   1  Bass\n"
                "   2  Lead\n"
                "order:       0 1 2 (3 positions)\n"
                "blocks:      3\n"
                "   0  4 lines\n"
                "   1  2 lines\n"
                "   2  2 lines\n"
                "effects:     4 vibrato (1), 11 position jump (1), 15 set tempo (1)\n");
}

TEST(cli, info_json) {
  scratch_dir dir;
  const std::string path = dir.file("cafe.nuv");
  write_bytes(path, build_module(sample_recipe()));
  const run_result one = run_nuvtool({"info", "--json", path});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  const nlohmann::json j = nlohmann::json::parse(one.out);
  EXPECT_EQ(j["file"], path);
  EXPECT_EQ(j["name"], "Caf\u00E9 \u266B");
  // The recipe's second comment line is empty and has no entry here, so an index into this array
  // is not the line number in the module.
  EXPECT_EQ(j["comment"], nlohmann::json({"first line", "third line"}));
  EXPECT_EQ(j["card_type"], 3);
  EXPECT_EQ(j["tracks"], 4);
  EXPECT_EQ(j["stereo"]["left"], nlohmann::json({0, 1}));
  EXPECT_EQ(j["stereo"]["right"], nlohmann::json({2, 3}));
  EXPECT_EQ(j["track_channels"], nlohmann::json({0, 1, 2, 3}));
  EXPECT_EQ(j["tempo"], 150);
  EXPECT_EQ(j["speed"], 4);
  EXPECT_EQ(j["instruments"].size(), 2u);
  EXPECT_EQ(j["instruments"][1]["name"], "Lead");
  EXPECT_EQ(j["instruments"][1]["number"], 2);
  // The recipe sets no registers, so this value comes from the builder's defaults and changes with
  // them.
  EXPECT_EQ(j["instruments"][1]["registers"]["mod_60"], 0xF4);
  EXPECT_EQ(j["order"], nlohmann::json({0, 1, 2}));
  EXPECT_EQ(j["blocks"][0]["lines"], 4);
  // Block 2 has four tracks, but the recipe cleared track 1.
  EXPECT_EQ(j["blocks"][2]["tracks_with_data"], 3);
  // One entry per effect number in rising order, 4, 11, 15, which is why index 2 is the tempo
  // effect.
  ASSERT_EQ(j["effects"].size(), 3u);
  EXPECT_EQ(j["effects"][0]["effect"], 4);
  EXPECT_EQ(j["effects"][2]["name"], "set tempo");
  const nlohmann::json& length = j["length"];
  EXPECT_EQ(length["ending"], "loop");
  // The line with the jump sets tempo 120 too, so the second pass through
  // position 1 is slower than the first: the loop starts at that line.
  EXPECT_EQ(length["ticks"], 44);
  EXPECT_EQ(length["loop_start_tick"], 29);
  EXPECT_EQ(length["loop_ticks"], 16);
  EXPECT_EQ(length["loop_position"], 2);
  EXPECT_EQ(length["loop_line"], 1);
  // The first interval is 17045 clocks, and the 28 after it have the divisor of tempo 150, 15297.
  // They stand for the seven lines before the loop: 4 + 2 + 1 lines of 4 ticks.
  EXPECT_EQ(length["loop_start_timer_clocks"], 17045 + 28 * 15297);
  // The loop's 16 ticks run at 18078 clocks, the slower rate set by the jump line. The sum is
  // 734,609 clocks.
  EXPECT_EQ(length["timer_clocks"], 17045 + 28 * 15297 + 16 * 18078);
  // At the PC timer's rate of about 1,193,182 clocks a second, 734,609 clocks are 0.6157 s. The
  // exact comparison holds because the tool gives seconds rounded to the millisecond.
  EXPECT_DOUBLE_EQ(length["seconds"].get<double>(), 0.616);

  // Several files: an array, with the bad one in it and exit status 1.
  write_text(dir.file("bad.nuv"), "NUV-JEX\x01");
  // bad.nuv has the right seven letters but 1 in place of the 0 that must follow them, so it is
  // refused on that byte. The good file comes first, and its result has to survive the later
  // failure.
  const run_result many = run_nuvtool({"info", "--json", path, dir.file("bad.nuv")});
  EXPECT_EQ(many.exit_status, 1);
  EXPECT_EQ(many.err, "nuvtool info: " + dir.file("bad.nuv") + ": not a NUV 1.0 module\n");
  const nlohmann::json all = nlohmann::json::parse(many.out);
  ASSERT_TRUE(all.is_array());
  // Results keep the order of the arguments, with an error entry in the place of the file that
  // failed, so a script can match them by index.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "Caf\u00E9 \u266B");
  EXPECT_EQ(all[1]["error"], "not a NUV 1.0 module");
}

// The subcommands as `nuvtool --help` lists them, comma-separated.
std::string listed_subcommands() {
  // Reads the names from the help text, so a new subcommand does not need adding to the expected
  // messages by hand. A line such as "  info   ..." adds "info" to the list.
  const std::string help = run_nuvtool({"--help"}).out;
  std::string list;
  std::size_t at = help.find("Subcommands:\n");
  // Without the heading the list stays empty, which the caller's ASSERT turns into a failure.
  if (at == std::string::npos) return list;
  // Steps over the heading: "Subcommands:" is 12 characters and the newline is the thirteenth.
  at += 13;
  // Names are indented by two spaces, so the first line that is not ends the list.
  while (at < help.size() && help.compare(at, 2, "  ") == 0) {
    const std::size_t name_end = help.find(' ', at + 2);
    list += (list.empty() ? "" : ", ") + help.substr(at + 2, name_end - at - 2);
    at = help.find('\n', at) + 1;
  }
  return list;
}

// Every error nuvtool gives: one line on stderr, "nuvtool SUBCOMMAND: what is
// wrong; what to do", nothing on stdout, 2 for bad usage and 1 for a bad
// input file or an output that cannot be written; and nothing is written.
TEST(cli, every_error_is_one_line_that_names_the_subcommand) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  module_recipe adlib = sample_recipe();
  adlib.card_type = 0;  // plays tracks 0-8 only, here 0-3
  const std::string small = dir.file("adlib.nuv");
  write_bytes(small, build_module(adlib));
  const std::string text = dir.file("text.nuv");
  write_text(text, "hello");
  const std::string missing = dir.file("missing.nuv");
  const std::string folder = dir.file("folder");
  std::filesystem::create_directories(folder + "/a");
  // Two inputs with the same file name in different folders would both become same.wav under
  // --out-dir, which is the clash one of the rows expects to be refused.
  std::filesystem::create_directories(folder + "/b");
  write_bytes(folder + "/a/same.nuv", build_module(sample_recipe()));
  write_bytes(folder + "/b/same.nuv", build_module(sample_recipe()));
  const std::string script = dir.file("script.txt");
  // The first line is good and the second lacks its value, so the error has to give line number 2,
  // for the file and for standard input alike.
  write_text(script, "w 0B0 32\nw 1C0\n");
  const std::string good_script = dir.file("good.txt");
  write_text(good_script, "s 10\n");
  // Outputs that already exist, one for each of render, export and opl-script. The rows name them
  // without --force, and their content is read back at the end.
  for (const char* old : {"old.wav", "old.vgm", "old.raw"}) write_text(dir.file(old), "older");
  const std::string out = dir.file("out.wav");
  // The parent folder is not created, so opening an output under it fails with "No such file or
  // directory". The rows add the extension.
  const std::string lost = dir.file("no-such-folder/out");
  const std::string subcommands = listed_subcommands();
  // The list becomes part of two expected messages below, so the test stops here if the help text
  // was not read as intended.
  ASSERT_NE(subcommands.find("export, info, length, opl-script, play, render"), std::string::npos)
      << subcommands;

  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
    // Rows that leave this out get an empty standard input. Rows that use "-" name a file here, to
    // be read through the redirection.
    std::string stdin_file = "/dev/null";
  };
  // The upper limit is 2^32 - 1. The rows try -1 and 4294967296, the nearest whole numbers outside
  // the range.
  const std::string ticks = "--ticks takes a whole number from 0 to 4294967295";
  // The rows try 7999 and 384001, one step beyond either end, as well as a word that is no number.
  const std::string rate = "--rate takes a whole number of Hz from 8000 to 384000, or native";
  // Messages are written here without their last newline, which the loop adds. The play row with
  // two bad files has a newline inside: a file that cannot be opened does not stop the next one
  // from being tried, and each gets its own line.
  const row rows[] = {
      // The parser's refusals, in words.
      {{}, 2, "nuvtool: give a subcommand: " + subcommands + "; see nuvtool --help"},
      {{"frob"}, 2, "nuvtool: 'frob' is not a subcommand; the subcommands are " + subcommands},
      {{"--frob"}, 2, "nuvtool: unknown option '--frob'; see nuvtool --help"},
      {{"info"}, 2, "nuvtool info: FILE is missing; see nuvtool info --help"},
      {{"info", song, "--frob"},
       2,
       "nuvtool info: unknown option '--frob'; see nuvtool info --help"},
      {{"export", song, "extra", "-o", dir.file("x.vgm")},
       2,
       "nuvtool export: unexpected argument 'extra'; see nuvtool export --help"},
      {{"export", song}, 2, "nuvtool export: -o/--output is missing; see nuvtool export --help"},
      {{"render", song, "-o"},
       2,
       "nuvtool render: -o/--output needs a value; see nuvtool render --help"},
      {{"render", song, "-o", out, "--loops", "2", "--seconds", "3"},
       2,
       "nuvtool render: --loops and --seconds do not go together; give one of them"},
      // Numbers out of their range, or no numbers.
      {{"trace", song, "--ticks", "-1"}, 2, "nuvtool trace: " + ticks},
      {{"trace", song, "--ticks", "4294967296"}, 2, "nuvtool trace: " + ticks},
      {{"render", song, "-o", out, "--rate", "fast"}, 2, "nuvtool render: " + rate},
      {{"render", song, "-o", out, "--rate", "7999"}, 2, "nuvtool render: " + rate},
      {{"render", song, "-o", out, "--rate", "384001"}, 2, "nuvtool render: " + rate},
      {{"render", song, "-o", out, "--loops", "0"},
       2,
       "nuvtool render: --loops takes a whole number from 1 to 1000"},
      {{"render", song, "-o", out, "--seconds", "0"},
       2,
       "nuvtool render: --seconds takes a number of seconds above 0, at most 86400"},
      {{"render", song, "-o", out, "--seconds", "-1"},
       2,
       "nuvtool render: --seconds takes a number of seconds above 0, at most 86400"},
      {{"render", song, "-o", out, "--fade", "600.5"},
       2,
       "nuvtool render: --fade takes a number of seconds from 0 to 600"},
      {{"render", song, "-o", out, "--jobs", "0"},
       2,
       "nuvtool render: --jobs takes a whole number from 1 to 1024"},
      {{"export", song, "-o", dir.file("x.vgm"), "--loops", "1001"},
       2,
       "nuvtool export: --loops takes a whole number from 1 to 1000"},
      {{"export", song, "-o", dir.file("x.vgm"), "--seconds", "nan"},
       2,
       "nuvtool export: --seconds takes a number of seconds above 0, at most 86400"},
      {{"play", song, "--loops", "1001"},
       2,
       "nuvtool play: --loops takes a whole number from 0 to 1000"},
      {{"play", song, "--fade", "-1"},
       2,
       "nuvtool play: --fade takes a number of seconds from 0 to 600"},
      {{"play", song, "--volume", "21"},
       2,
       "nuvtool play: --volume takes a number of dB from -60 to 20"},
      {{"play", song, "--start", "1:60"},
       2,
       "nuvtool play: --start takes a time such as 90, 1:30 or 1:02:03.5, not '1:60'"},
      {{"play"}, 2, "nuvtool play: FILE is missing; see nuvtool play --help"},
      {{"play", missing, text},
       1,
       "nuvtool play: " + missing + ": cannot open: No such file or directory\nnuvtool play: " +
           text + ": not a NUV 1.0 module"},
      // render's options that cannot go together.
      {{"render", song},
       2,
       "nuvtool render: no output given; add -o OUT (- for standard output) or --out-dir DIR"},
      {{"render", song, "-o", out, "--out-dir", folder},
       2,
       "nuvtool render: -o and --out-dir do not go together; give one of them"},
      {{"render", song, song, "-o", out},
       2,
       "nuvtool render: several inputs need --out-dir DIR; or render one at a time with -o"},
      {{"render", song, "-o", "-", "--stems"},
       2,
       "nuvtool render: --stems writes several files; give -o FILE or --out-dir DIR instead of -o "
       "-"},
      {{"render", song, "-o", out, "--mute", "1", "--solo", "2"},
       2,
       "nuvtool render: --mute and --solo do not go together; give one of them"},
      {{"render", song, "-o", out, "--format", "mp3"},
       2,
       "nuvtool render: unknown format 'mp3'; give wav, flac, ogg, opus, aiff or raw"},
      {{"render", song, "-o", dir.file("x.mp3")},
       2,
       "nuvtool render: cannot tell the format of '" + dir.file("x.mp3") +
           "' from its name; end it in .wav, .flac, .ogg, .opus, .aiff or .raw, or give --format"},
      {{"render", song, "-o", out, "--format", "flac"},
       2,
       "nuvtool render: '" + out + "' does not end in .flac as --format flac asks; name it '" +
           dir.file("out.flac") + "' or leave out --format"},
      {{"render", song, "-o", "-", "--format", "flac"},
       2,
       "nuvtool render: standard output takes raw samples or WAV; give --format raw or wav"},
      {{"render", song, "-o", dir.file("x.opus"), "--rate", "native"},
       2,
       "nuvtool render: Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz; choose another "
       "--rate"},
      {{"render", song, "-o", out, "--mute", "x"},
       2,
       "nuvtool render: --mute takes track numbers 0-17, such as 0,2,5-7"},
      {{"render", song, "-o", out, "--solo", "19"},
       2,
       "nuvtool render: --solo takes track numbers 0-17, such as 0,2,5-7"},
      {{"render", song, "--out-dir", dir.file("nowhere")},
       2,
       "nuvtool render: the folder '" + dir.file("nowhere") + "' does not exist; create it first"},
      {{"render", song, "--out-dir", song},
       2,
       "nuvtool render: '" + song + "' is not a folder; give --out-dir a folder"},
      {{"render", "-", song, "--out-dir", folder},
       2,
       "nuvtool render: a module from standard input needs -o OUT; --out-dir names each output "
       "after its input"},
      {{"info", "-", "-"},
       2,
       "nuvtool info: - (standard input) is named more than once; it can be read once"},
      {{"render", song, "-o", song, "--format", "wav"},
       2,
       "nuvtool render: " + song +
           ": refusing to write the audio over the module itself; choose another output name"},
      {{"render", folder + "/a/same.nuv", folder + "/b/same.nuv", "--out-dir", folder},
       2,
       "nuvtool render: " + folder + "/b/same.nuv: '" + folder +
           "/same.wav' is written by another input as well; render them apart with -o"},
      {{"render", small, "-o", out, "--mute", "9"},
       2,
       "nuvtool render: " + small + ": track 9 is not played by this song; it plays tracks 0-3"},
      // Bad inputs and outputs that cannot be written.
      {{"render", song, "-o", dir.file("old.wav")},
       1,
       "nuvtool render: '" + dir.file("old.wav") + "' exists; give --force (-f) to replace it"},
      {{"render", text, "-o", out}, 1, "nuvtool render: " + text + ": not a NUV 1.0 module"},
      {{"render", missing, "-o", out},
       1,
       "nuvtool render: " + missing + ": cannot open: No such file or directory"},
      {{"render", song, "-o", lost + ".wav"},
       1,
       "nuvtool render: " + song + ": cannot write '" + lost + ".wav': No such file or directory"},
      // export.
      {{"export", song, "-o", dir.file("x.mid")},
       2,
       "nuvtool export: cannot tell the format of '" + dir.file("x.mid") +
           "' from its name; end it in .vgm, .vgz or .dro, or give --format"},
      {{"export", song, "-o", "-"},
       2,
       "nuvtool export: standard output needs --format vgm, vgz or dro"},
      {{"export", song, "-o", dir.file("x.vgm"), "--format", "mid"},
       2,
       "nuvtool export: unknown format 'mid'; give vgm, vgz or dro"},
      {{"export", song, "-o", dir.file("x.vgm"), "--format", "dro"},
       2,
       "nuvtool export: '" + dir.file("x.vgm") + "' does not end in .dro as --format dro asks; " +
           "name it '" + dir.file("x.dro") + "' or leave out --format"},
      {{"export", song, "-o", song, "--format", "vgm"},
       2,
       "nuvtool export: refusing to write the export over the module itself; choose another output "
       "name"},
      {{"export", song, "-o", dir.file("old.vgm")},
       1,
       "nuvtool export: '" + dir.file("old.vgm") + "' exists; give --force (-f) to replace it"},
      {{"export", missing, "-o", dir.file("x.vgm")},
       1,
       "nuvtool export: " + missing + ": cannot open: No such file or directory"},
      {{"export", text, "-o", dir.file("x.vgm")},
       1,
       "nuvtool export: " + text + ": not a NUV 1.0 module"},
      {{"export", song, "-o", lost + ".vgm"},
       1,
       "nuvtool export: cannot write '" + lost + ".vgm': No such file or directory"},
      // trace, info and length.
      {{"trace", missing},
       1,
       "nuvtool trace: " + missing + ": cannot open: No such file or directory"},
      {{"trace", text}, 1, "nuvtool trace: " + text + ": not a NUV 1.0 module"},
      {{"trace", folder}, 1, "nuvtool trace: " + folder + ": cannot open: Is a directory"},
      {{"info", missing},
       1,
       "nuvtool info: " + missing + ": cannot open: No such file or directory"},
      {{"info", folder}, 1, "nuvtool info: " + folder + ": cannot open: Is a directory"},
      {{"length", text}, 1, "nuvtool length: " + text + ": not a NUV 1.0 module"},
      {{"info", "-"}, 1, "nuvtool info: standard input: not a NUV 1.0 module", text},
      // opl-script.
      {{"opl-script", missing, "-o", dir.file("x.raw")},
       1,
       "nuvtool opl-script: " + missing + ": cannot open: No such file or directory"},
      {{"opl-script", script, "-o", dir.file("x.raw")},
       1,
       "nuvtool opl-script: " + script + ":2: 'w' needs a register and a value: w RRR VV"},
      {{"opl-script", "-", "-o", dir.file("x.raw")},
       1,
       "nuvtool opl-script: standard input:2: 'w' needs a register and a value: w RRR VV",
       script},
      {{"opl-script", good_script, "-o", dir.file("old.raw")},
       1,
       "nuvtool opl-script: '" + dir.file("old.raw") + "' exists; give --force (-f) to replace it"},
      {{"opl-script", good_script, "-o", lost + ".raw"},
       1,
       "nuvtool opl-script: cannot write '" + lost + ".raw': No such file or directory"},
  };
  // Taken after the inputs and old outputs are in place, so a difference at the end comes from the
  // runs.
  const auto before = dir.entries();
  for (const row& r : rows) {
    // The command as typed, put together for the failure message, since a table row has no name of
    // its own.
    std::string line = "nuvtool";
    for (const auto& a : r.args) line += " " + a;
    // Standard input is redirected in each run, so a command that reads it cannot hang on the
    // tester's terminal.
    const run_result result = run_nuvtool(r.args, " <" + shell_quote(r.stdin_file));
    EXPECT_EQ(result.exit_status, r.status) << line;
    EXPECT_EQ(result.err, r.err + "\n") << line;
    EXPECT_EQ(result.out, "") << line;
  }
  EXPECT_EQ(dir.entries(), before) << "nothing written";
  // The directory listing shows that no name was added or lost, but not that a file was
  // overwritten, so the contents are compared as well.
  for (const char* old : {"old.wav", "old.vgm", "old.raw"}) {
    const auto kept = read_bytes(dir.file(old));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older") << old;
  }
}

// - stands for standard input as a module for every subcommand that reads
// one; the output is the same as from the file. On a terminal it is refused.
TEST(cli, a_dash_reads_the_module_from_standard_input) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string from = " <" + shell_quote(song);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"length"}, {"info", "--json"}, {"trace", "--ticks", "20"}}) {
    std::vector<std::string> with_file = args;
    // Both forms put the name right after the subcommand, giving "info FILE --json" and "info -
    // --json", so the two runs differ in the input alone.
    with_file.insert(with_file.begin() + 1, song);
    std::vector<std::string> with_dash = args;
    with_dash.insert(with_dash.begin() + 1, "-");
    const run_result file = run_nuvtool(with_file);
    const run_result dash = run_nuvtool(with_dash, from);
    ASSERT_EQ(dash.exit_status, 0) << args[0] << ": " << dash.err;
    // The path is replaced wherever it stands in the listing. The loop ends because "-" cannot
    // contain the path again.
    std::string expected = file.out;
    // The listings name the file as it was given.
    for (std::size_t at; (at = expected.find(song)) != std::string::npos;)
      expected.replace(at, song.size(), "-");
    EXPECT_EQ(dash.out, expected) << args[0];
  }
  // The exit statuses are asserted first, so that the comparison below is between two finished
  // files. One second of audio is enough for it and keeps the test short.
  ASSERT_EQ(
      run_nuvtool({"render", "-", "-o", dir.file("dash.wav"), "--seconds", "1"}, from).exit_status,
      0);
  ASSERT_EQ(run_nuvtool({"render", song, "-o", dir.file("file.wav"), "--seconds", "1"}).exit_status,
            0);
  // Equal byte for byte, so nothing that depends on the input's name may go into the audio file.
  // The same holds for the VGM export below.
  EXPECT_EQ(read_bytes(dir.file("dash.wav")), read_bytes(dir.file("file.wav")));
  ASSERT_EQ(run_nuvtool({"export", "-", "-o", dir.file("dash.vgm")}, from).exit_status, 0);
  ASSERT_EQ(run_nuvtool({"export", song, "-o", dir.file("file.vgm")}).exit_status, 0);
  EXPECT_EQ(read_bytes(dir.file("dash.vgm")), read_bytes(dir.file("file.vgm")));

  // Placed after the checks that need no terminal, so these have run even where the test is then
  // reported as skipped.
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to make a terminal";
  // Quoted twice: the inner quotes are for the shell that script(1) starts, the outer ones make
  // the whole command a single argument for the shell that run_shell uses.
  const run_result typed =
      run_shell("script -qec " + shell_quote(shell_quote(NUVTOOL_PATH) + " length -") +
                " /dev/null </dev/null");
  // The message is looked for in stdout because script(1) copies there whatever the terminal
  // shows, stderr included. The terminal also turns the newline into \r\n.
  EXPECT_EQ(typed.out,
            "nuvtool length: standard input is a terminal; pipe a module into it or name a "
            "file\r\n");
}

// An output file that exists is kept unless --force (-f) is given.
TEST(cli, force_replaces_an_existing_output) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string script = dir.file("script.txt");
  write_text(script, "s 100\n");
  // Both spellings of the option are used. The second job gives no file name: --out-dir derives
  // song.wav from song.nuv, which is why that name is among the files prepared below.
  const std::vector<std::vector<std::string>> jobs = {
      {"render", song, "-o", dir.file("a.wav"), "-f"},
      {"render", song, "--out-dir", dir.path().string(), "--force"},
      {"export", song, "-o", dir.file("a.vgm"), "-f"},
      {"opl-script", script, "-o", dir.file("a.raw"), "--force"}};
  // Every target gets a one-byte file before the runs, so a size above 1 afterwards can only mean
  // that it was replaced.
  for (const char* name : {"a.wav", "song.wav", "a.vgm", "a.raw"}) write_text(dir.file(name), "x");
  for (const auto& args : jobs) {
    const run_result r = run_nuvtool(args);
    EXPECT_EQ(r.exit_status, 0) << args[0] << ": " << r.err;
  }
  for (const char* name : {"a.wav", "song.wav", "a.vgm", "a.raw"})
    EXPECT_GT(read_bytes(dir.file(name)).size(), 1u) << name << " replaced";
}

TEST(cli, a_failed_output_names_the_file_and_leaves_nothing_behind) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string lost = dir.file("no-such-folder/out.wav");
  // A render error names the input and then the output, as render can take several inputs; the
  // export error below names the output alone.
  run_result r = run_nuvtool({"render", song, "-o", lost});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nuvtool render: " + song + ": cannot write '" + lost +
                       "': No such file or directory\n");
  r = run_nuvtool({"export", song, "-o", dir.file("no-such-folder/out.vgm")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nuvtool export: cannot write '" + dir.file("no-such-folder/out.vgm") +
                       "': No such file or directory\n");

  // A full disk, as a file size limit shows it: the old file stays as it was.
  const std::string out = dir.file("out.wav");
  // A known content, so that a target that was truncated or partly written shows up in the
  // comparison below.
  write_text(out, "the previous render");
  // The limit is set in the shell and passed on to nuvtool, so the test program itself is not held
  // to it. Thirty seconds of WAV goes far beyond it. --force is needed, or the existing file would
  // be refused before a write is tried.
  r = run_shell("ulimit -f 64; " + shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) +
                " -o " + shell_quote(out) + " --seconds 30 --force");
  EXPECT_EQ(r.exit_status, 1);
  // A write beyond the limit also raises SIGXFSZ, which by default ends the process. This message
  // can appear only if nuvtool gets past the signal and sees the failed write.
  EXPECT_EQ(r.err, "nuvtool render: " + song + ": cannot write '" + out + "': File too large\n");
  const auto kept = read_bytes(out);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous render");
  // Just the old output and the module are left, so the failed render must clear away what it had
  // begun to write.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.wav", "song.nuv"}));
}

// A file name that sets the terminal's title and clears its screen: every
// error line quotes it with its control characters escaped, whatever stderr
// is; output for scripts (a pipe, --json) keeps the name as it is.
TEST(cli, names_with_control_characters_are_escaped_in_error_lines) {
  scratch_dir dir;
  // ESC ]0;X BEL sets the title and ESC [2J clears the screen. None of the characters after the
  // hex escapes is a hex digit, so each escape ends where it should.
  const std::string raw_name = "a\x1b]0;X\x07\x1b[2J";
  // The same name as an error line has to show it: ESC becomes the two characters \e and BEL the
  // four characters \x07, while the printable characters stay.
  const std::string shown = dir.file("a\\e]0;X\\x07\\e[2J");
  // This path must not exist while the table runs, as its rows expect "No such file or directory".
  const std::string missing = dir.file(raw_name + ".nuv");
  const std::string text = dir.file(raw_name + ".txt");
  write_text(text, "hello");
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Here the expected text includes the last newline, unlike the table of
  // every_error_is_one_line_that_names_the_subcommand. The rows cover names that cannot be opened,
  // a file that is no module and an output name whose format is unknown.
  const row rows[] = {
      {{"info", missing},
       1,
       "nuvtool info: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"length", text}, 1, "nuvtool length: " + shown + ".txt: not a NUV 1.0 module\n"},
      {{"render", text, "-o", dir.file("x.wav")},
       1,
       "nuvtool render: " + shown + ".txt: not a NUV 1.0 module\n"},
      {{"export", missing, "-o", dir.file("x.vgm")},
       1,
       "nuvtool export: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"trace", missing, "--ticks", "1"},
       1,
       "nuvtool trace: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"opl-script", missing, "-o", dir.file("x.raw")},
       1,
       "nuvtool opl-script: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"render", song, "-o", dir.file(raw_name + ".mp3")},
       2,
       "nuvtool render: cannot tell the format of '" + shown +
           ".mp3' from its name; end it in .wav, .flac, .ogg, .opus, .aiff or .raw, or give "
           "--format\n"},
  };
  for (const row& r : rows) {
    const run_result result = run_nuvtool(r.args);
    EXPECT_EQ(result.exit_status, r.status) << r.args[0];
    EXPECT_EQ(result.err, r.err) << r.args[0];
  }
  // An option the parser does not know is quoted back escaped too.
  const run_result unknown = run_nuvtool({"info", song, "--x\x1b[2J"});
  EXPECT_EQ(unknown.exit_status, 2);
  // Looks for the escaped option alone, leaving the rest of the wording open; the next check makes
  // sure that no raw ESC got through beside it.
  EXPECT_NE(unknown.err.find("--x\\e[2J"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find('\x1b'), std::string::npos) << unknown.err;

  // The same path as missing above. It is created only now, since an earlier write would let the
  // rows that need it absent succeed.
  const std::string named = dir.file(raw_name + ".nuv");
  write_bytes(named, build_module(sample_recipe()));
  const run_result piped = run_nuvtool({"info", named});
  // The first line is cut out and compared with the raw name: a pipe or file gets the bytes
  // unchanged, so scripts can use the path again.
  EXPECT_EQ(piped.out.substr(0, piped.out.find('\n')), "file:        " + named) << "not a terminal";
  const run_result json = run_nuvtool({"info", "--json", named});
  EXPECT_EQ(nlohmann::json::parse(json.out)["file"], named);
  EXPECT_NE(json.out.find("\\u001b]0;X\\u0007"), std::string::npos) << json.out;
}

// A full disk, as a file size limit shows it, for every command that
// writes a file: the message names the file, and a file it would replace
// stays as it was.
TEST(cli, a_failed_write_keeps_the_file_it_would_replace) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string script = dir.file("script.txt");
  // The wait has to be long enough for the raw output to outgrow the limit set below.
  write_text(script, "w 0B0 32\ns 100000\n");
  // The command ends in "-o " and gets the quoted target appended by the loop, so the target's
  // name is written once per row and both uses agree.
  struct row {
    std::string target;
    std::string command;
    std::string err;
  };
  const std::string tool = shell_quote(NUVTOOL_PATH);
  // Each command carries -f because its target exists. The vgz row asks for 86400 seconds, the
  // most that --seconds accepts: gzip shrinks the repeating song so well that it takes far more
  // music to reach the size limit.
  const row rows[] = {
      {"out.vgm", tool + " export -f " + shell_quote(song) + " --seconds 3600 -o ",
       "nuvtool export: cannot write '" + dir.file("out.vgm") + "': File too large\n"},
      {"out.vgz", tool + " export -f " + shell_quote(song) + " --seconds 86400 -o ",
       "nuvtool export: cannot write '" + dir.file("out.vgz") + "': File too large\n"},
      {"out.dro", tool + " export -f " + shell_quote(song) + " --seconds 3600 -o ",
       "nuvtool export: cannot write '" + dir.file("out.dro") + "': File too large\n"},
      {"out.raw", tool + " opl-script -f " + shell_quote(script) + " -o ",
       "nuvtool opl-script: cannot write '" + dir.file("out.raw") + "': File too large\n"},
  };
  for (const row& r : rows) {
    const std::string target = dir.file(r.target);
    write_text(target, "the previous file");
    // The limit belongs to the shell started for this row, so it does not reach the writes the
    // test makes for the next one.
    const run_result result = run_shell("ulimit -f 64; " + r.command + shell_quote(target));
    EXPECT_EQ(result.exit_status, 1) << r.target;
    EXPECT_EQ(result.err, r.err);
    const auto kept = read_bytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous file") << r.target;
  }
  // The two inputs and the four old targets, with no partial file beside them.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.dro", "out.raw", "out.vgm", "out.vgz",
                                                     "script.txt", "song.nuv"}));
}

}  // namespace

namespace {

TEST(cli, an_interrupted_render_removes_its_unfinished_file) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string out = dir.file("long.wav");
  // The render runs in the background and $! gives its process id for the kill. At 20000 seconds
  // it is far from done when the signal comes. The wait for the hidden .long.wav.* file gives up
  // after 200 tries of 0.05 s, about 10 seconds. Sending the signal sooner could catch nuvtool
  // before there is a file to remove. The * stays outside the quotes so that the shell expands it.
  const run_result r = run_shell(shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) +
                                 " -o " + shell_quote(out) +
                                 " --seconds 20000 & pid=$!; "
                                 // Once its unfinished file is there, the render is under way.
                                 "for i in $(seq 200); do ls " +
                                 shell_quote(dir.path().string()) +
                                 "/.long.wav.* >/dev/null 2>&1 && break; sleep 0.05; done; "
                                 "kill -TERM $pid; wait $pid 2>/dev/null; echo $?");
  // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15, hence 143. The
  // clean-up must therefore end with the signal's own outcome and not with an ordinary exit status
  // such as 1.
  EXPECT_EQ(r.out, "143\n") << "ended by the signal, after the clean-up";
  // An exact match is possible because the shell's own notice about the ended job is sent to
  // /dev/null at the wait.
  EXPECT_EQ(r.err, "nuvtool render: interrupted; unfinished files removed\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.nuv"});
}

TEST(cli, the_progress_bar_shows_only_on_a_terminal) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  // The command is run twice on the same a.wav, so the second run needs --force to get past the
  // first one's output.
  const std::string render = shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) + " -o " +
                             shell_quote(dir.file("a.wav")) + " --seconds 20 --force";
  EXPECT_EQ(run_shell(render).err, "") << "stderr is a file here";
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to make a terminal";
  // script(1) runs the render on a pseudo-terminal and copies what it shows.
  const run_result shown = run_shell("script -qec " + shell_quote(render) + " /dev/null");
  // The -e option makes script(1) return the status of the command it ran, so this is the render's
  // own result.
  EXPECT_EQ(shown.exit_status, 0);
  // The carriage return takes the cursor back to the start of the line, so each drawing covers the
  // one before. Three filled cells show that the bar has moved on from empty.
  EXPECT_NE(shown.out.find("\r[###"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("% " + song), std::string::npos) << shown.out;
  // A carriage return and then ESC [K, which erases to the end of the line, so no part of the bar
  // is left in front of what is printed next.
  EXPECT_NE(shown.out.find("\r\033[K"), std::string::npos) << "the bar clears its line at the end";
}

}  // namespace

}  // namespace nuv
