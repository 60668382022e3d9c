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
  module_recipe recipe;
  recipe.name = "Caf\x82 \x0E";
  recipe.comment = {"first line", "", "third line"};
  recipe.card_type = 3;
  recipe.tracks = 4;
  recipe.last_left_track = 1;
  recipe.tempo = 150;
  recipe.speed = 4;
  recipe.instruments = {instrument_recipe{"Bass"}, instrument_recipe{"Lead"}};
  recipe.order = {0, 1, 2};
  recipe.blocks = {blank_block(4, 4), blank_block(4, 2), blank_block(4, 2)};
  recipe.blocks[0].tracks[0][0] = ev(37, 1);
  recipe.blocks[1].tracks[2][0] = ev(49, 2, {{4, 0x52}});
  recipe.blocks[2].tracks[3][1] = ev(0, 0, {{15, 120}, {11, 1}});
  recipe.blocks[2].tracks[1].clear();  // no data for track 1 in block 2
  return recipe;
}

TEST(cli, every_subcommand_has_help) {
  for (const char* sub : {"info", "render", "export"}) {
    const run_result r = run_nuvtool({sub, "--help"});
    EXPECT_EQ(r.exit_status, 0) << sub;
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
  EXPECT_EQ(j["instruments"][1]["registers"]["mod_60"], 0xF4);
  EXPECT_EQ(j["order"], nlohmann::json({0, 1, 2}));
  EXPECT_EQ(j["blocks"][0]["lines"], 4);
  EXPECT_EQ(j["blocks"][2]["tracks_with_data"], 3);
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
  EXPECT_EQ(length["loop_start_timer_clocks"], 17045 + 28 * 15297);
  EXPECT_EQ(length["timer_clocks"], 17045 + 28 * 15297 + 16 * 18078);
  EXPECT_DOUBLE_EQ(length["seconds"].get<double>(), 0.616);

  // Several files: an array, with the bad one in it and exit status 1.
  write_text(dir.file("bad.nuv"), "NUV-JEX\x01");
  const run_result many = run_nuvtool({"info", "--json", path, dir.file("bad.nuv")});
  EXPECT_EQ(many.exit_status, 1);
  EXPECT_EQ(many.err, "nuvtool: " + dir.file("bad.nuv") + ": not a NUV 1.0 module\n");
  const nlohmann::json all = nlohmann::json::parse(many.out);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["name"], "Caf\u00E9 \u266B");
  EXPECT_EQ(all[1]["error"], "not a NUV 1.0 module");
}

TEST(cli, bad_input_files_exit_with_1) {
  scratch_dir dir;
  write_text(dir.file("text.nuv"), "hello");
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string missing = dir.file("missing.nuv");
  const std::string text = dir.file("text.nuv");
  for (const row& r : {row{{"info", missing},
                           "nuvtool: " + missing + ": cannot open: No such file or directory\n"},
                       row{{"info", text}, "nuvtool: " + text + ": not a NUV 1.0 module\n"},
                       row{{"render", text, "-o", dir.file("x.wav")},
                           "nuvtool: " + text + ": not a NUV 1.0 module\n"},
                       row{{"export", missing, "-o", dir.file("x.vgm")},
                           "nuvtool: " + missing + ": cannot open: No such file or directory\n"}}) {
    const run_result result = run_nuvtool(r.args);
    EXPECT_EQ(result.exit_status, 1) << r.args[0];
    EXPECT_EQ(result.err, r.err);
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"text.nuv"}) << "nothing written";
}

TEST(cli, bad_usage_exits_with_2) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string out = dir.file("out.wav");
  const std::vector<std::vector<std::string>> cases = {
      {"render", song},
      {"render", song, song, "-o", out},
      {"render", song, "-o", out, "--out-dir", dir.path().string()},
      {"render", song, "-o", dir.file("out.mp3")},
      {"render", song, "-o", out, "--rate", "fast"},
      {"render", song, "-o", out, "--rate", "100"},
      {"render", song, "-o", dir.file("out.opus"), "--rate", "native"},
      {"render", song, "-o", out, "--loops", "0"},
      {"render", song, "-o", out, "--seconds", "-1"},
      {"render", song, "-o", out, "--loops", "2", "--seconds", "3"},
      {"render", song, "-o", out, "--mute", "1", "--solo", "2"},
      {"render", song, "-o", out, "--mute", "x"},
      {"render", song, "-o", out, "--solo", "19"},
      {"render", song, "-o", "-", "--stems"},
      {"render", song, "-o", "-", "--format", "flac"},
      {"export", song, "-o", dir.file("out.mid")},
      {"export", song, "-o", "-"},
      {"export", song},
      {"export", song, "-o", song, "--format", "vgm"},
      {"render", song, "-o", song, "--format", "wav"},
      {"info"},
      {"info", song, "--frobnicate"},
  };
  for (const auto& args : cases) {
    const run_result r = run_nuvtool(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_EQ(r.exit_status, 2) << line << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << line;
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.nuv"});
  // A track the song does not play (card type 0 plays tracks 0-8 only).
  module_recipe wide = sample_recipe();
  wide.card_type = 0;
  write_bytes(song, build_module(wide));
  const run_result r = run_nuvtool({"render", song, "-o", out, "--mute", "9"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "nuvtool: " + song + ": track 9 is not played by this song (it plays tracks 0-3)\n");
}

TEST(cli, a_failed_output_names_the_file_and_leaves_nothing_behind) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string lost = dir.file("no-such-folder/out.wav");
  run_result r = run_nuvtool({"render", song, "-o", lost});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "nuvtool: " + song + ": cannot write '" + lost + "': No such file or directory\n");
  r = run_nuvtool({"export", song, "-o", dir.file("no-such-folder/out.vgm")});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nuvtool: cannot write '" + dir.file("no-such-folder/out.vgm") +
                       "': No such file or directory\n");

  // A full disk, as a file size limit shows it: the old file stays as it was.
  const std::string out = dir.file("out.wav");
  write_text(out, "the previous render");
  r = run_shell("ulimit -f 64; " + shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) +
                " -o " + shell_quote(out) + " --seconds 30");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "nuvtool: " + song + ": cannot write '" + out + "': File too large\n");
  const auto kept = read_bytes(out);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous render");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.wav", "song.nuv"}));
}

// A file name that sets the terminal's title and clears its screen: every
// error line quotes it with its control characters escaped, whatever stderr
// is; output for scripts (a pipe, --json) keeps the name as it is.
TEST(cli, names_with_control_characters_are_escaped_in_error_lines) {
  scratch_dir dir;
  const std::string raw_name = "a\x1b]0;X\x07\x1b[2J";
  const std::string shown = dir.file("a\\e]0;X\\x07\\e[2J");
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
  const row rows[] = {
      {{"info", missing},
       1,
       "nuvtool: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"length", text}, 1, "nuvtool: " + shown + ".txt: not a NUV 1.0 module\n"},
      {{"render", text, "-o", dir.file("x.wav")},
       1,
       "nuvtool: " + shown + ".txt: not a NUV 1.0 module\n"},
      {{"export", missing, "-o", dir.file("x.vgm")},
       1,
       "nuvtool: " + shown + ".nuv: cannot open: No such file or directory\n"},
      {{"trace", missing, "--ticks", "1"},
       1,
       "nuvtool trace: " + shown + ".nuv: couldn't open file\n"},
      {{"opl-script", missing, "-o", dir.file("x.raw")},
       1,
       "nuvtool: " + shown + ".nuv: cannot read: No such file or directory\n"},
      {{"render", song, "-o", dir.file(raw_name + ".mp3")},
       2,
       "nuvtool render: cannot tell the format of '" + shown +
           ".mp3' from its name (.wav, .flac, .ogg, .opus, .aiff, .raw); use --format\n"},
  };
  for (const row& r : rows) {
    const run_result result = run_nuvtool(r.args);
    EXPECT_EQ(result.exit_status, r.status) << r.args[0];
    EXPECT_EQ(result.err, r.err) << r.args[0];
  }
  // An option the parser does not know is quoted back escaped too.
  const run_result unknown = run_nuvtool({"info", song, "--x\x1b[2J"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_NE(unknown.err.find("--x\\e[2J"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find('\x1b'), std::string::npos) << unknown.err;

  const std::string named = dir.file(raw_name + ".nuv");
  write_bytes(named, build_module(sample_recipe()));
  const run_result piped = run_nuvtool({"info", named});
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
  write_text(script, "w 0B0 32\ns 100000\n");
  struct row {
    std::string target;
    std::string command;
    std::string err;
  };
  const std::string tool = shell_quote(NUVTOOL_PATH);
  const row rows[] = {
      {"out.vgm", tool + " export " + shell_quote(song) + " --seconds 3600 -o ",
       "nuvtool: cannot write '" + dir.file("out.vgm") + "': File too large\n"},
      {"out.vgz", tool + " export " + shell_quote(song) + " --seconds 86400 -o ",
       "nuvtool: cannot write '" + dir.file("out.vgz") + "': File too large\n"},
      {"out.dro", tool + " export " + shell_quote(song) + " --seconds 3600 -o ",
       "nuvtool: cannot write '" + dir.file("out.dro") + "': File too large\n"},
      {"out.raw", tool + " opl-script " + shell_quote(script) + " -o ",
       "nuvtool: " + dir.file("out.raw") + ": write failed: File too large\n"},
  };
  for (const row& r : rows) {
    const std::string target = dir.file(r.target);
    write_text(target, "the previous file");
    const run_result result = run_shell("ulimit -f 64; " + r.command + shell_quote(target));
    EXPECT_EQ(result.exit_status, 1) << r.target;
    EXPECT_EQ(result.err, r.err);
    const auto kept = read_bytes(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous file") << r.target;
  }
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
  const run_result r = run_shell(shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) +
                                 " -o " + shell_quote(out) +
                                 " --seconds 20000 & pid=$!; "
                                 // Once its unfinished file is there, the render is under way.
                                 "for i in $(seq 200); do ls " +
                                 shell_quote(dir.path().string()) +
                                 "/.long.wav.* >/dev/null 2>&1 && break; sleep 0.05; done; "
                                 "kill -TERM $pid; wait $pid 2>/dev/null; echo $?");
  EXPECT_EQ(r.out, "143\n") << "ended by the signal, after the clean-up";
  EXPECT_EQ(r.err, "nuvtool: interrupted; unfinished files removed\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.nuv"});
}

TEST(cli, the_progress_bar_shows_only_on_a_terminal) {
  scratch_dir dir;
  const std::string song = dir.file("song.nuv");
  write_bytes(song, build_module(sample_recipe()));
  const std::string render = shell_quote(NUVTOOL_PATH) + " render " + shell_quote(song) + " -o " +
                             shell_quote(dir.file("a.wav")) + " --seconds 20";
  EXPECT_EQ(run_shell(render).err, "") << "stderr is a file here";
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no script(1) to make a terminal";
  // script(1) runs the render on a pseudo-terminal and copies what it shows.
  const run_result shown = run_shell("script -qec " + shell_quote(render) + " /dev/null");
  EXPECT_EQ(shown.exit_status, 0);
  EXPECT_NE(shown.out.find("\r[###"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("% " + song), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\r\033[K"), std::string::npos) << "the bar clears its line at the end";
}

}  // namespace

}  // namespace nuv
