// The register-script reader (every bad line reported by number, nothing
// crashes it) and the `nuvtool opl-script` command line.
#include "opl/opl_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace nuv {

namespace {

// Tests script handling at three levels. Parser tests pass text to parse_opl_script and check
// either the steps or the line and message of the error; a render test checks when a register
// write becomes audible; the command tests write scripts into a directory of their own, run
// nuvtool through the shell and check exit status, printed text and output bytes.
TEST(opl_script_parse, reads_writes_frames_comments_and_blank_lines) {
  const std::string text =
      "# header comment\r\n"
      "w 105 01\n"
      "\n"
      "   w 0a0 ff   # trailing comment\n"
      "w 1FF 0\n"
      "s 100\n"
      "s 0\n"
      "\ts\t7";
  opl_script script;
  opl_script_error error;
  ASSERT_TRUE(parse_opl_script(text, script, error)) << error.line << ": " << error.message;
  // Of the eight lines, the comment and the blank one give no step, while "s 0" still counts as
  // one.
  ASSERT_EQ(script.steps.size(), 6u);
  EXPECT_EQ(script.steps[0].what, opl_script_step::kind::write);
  EXPECT_EQ(script.steps[0].reg, 0x105);
  EXPECT_EQ(script.steps[0].value, 0x01);
  EXPECT_EQ(script.steps[1].reg, 0x0A0);
  EXPECT_EQ(script.steps[1].value, 0xFF);
  EXPECT_EQ(script.steps[2].reg, 0x1FF);
  EXPECT_EQ(script.steps[3].what, opl_script_step::kind::frames);
  EXPECT_EQ(script.steps[3].frames, 100u);
  // 100 + 0 + 7: the last line counts although no newline ends it.
  EXPECT_EQ(script.total_frames, 107u);
}

TEST(opl_script_parse, reports_the_first_bad_line_by_number) {
  struct bad_case {
    const char* text;
    std::size_t line;
    const char* says;
  };
  const bad_case cases[] = {
      {"w 020 01\nx 1\n", 2, "unknown command"},
      {"w 200 01\n", 1, "bad register"},
      {"w 1000 01\n", 1, "bad register"},
      {"w 0g0 01\n", 1, "bad register"},
      {"w -10 01\n", 1, "bad register"},
      {"w 020 100\n", 1, "bad value"},
      {"w 020 zz\n", 1, "bad value"},
      {"w 020\n", 1, "needs a register and a value"},
      {"s\n", 1, "needs a frame count"},
      {"s -5\n", 1, "bad frame count"},
      {"s 1e3\n", 1, "bad frame count"},
      {"s 0x10\n", 1, "bad frame count"},
      {"s 99999999999999999999999\n", 1, "bad frame count"},
      {"s 4300000001\n", 1, "bad frame count"},
      // Each line within the bound, the script past it where the total crosses.
      {"s 4300000000\ns 1\n", 2, "past 4300000000 frames in all"},
      {"s 2000000000\nw 020 01\ns 2000000000\n\ns 300000001\ns 9\n", 5, "in all"},
      {"\n\n\nw 020 01 02\n", 4, "unexpected text"},
      {"s 10 frames\n", 1, "unexpected text"},
  };
  for (const bad_case& c : cases) {
    const std::string_view text = c.text;
    opl_script script;
    opl_script_error error;
    EXPECT_FALSE(parse_opl_script(text, script, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    // Only a fragment is matched, so the rest of a message can change freely.
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << " -> " << error.message;
  }
  // Right at the bound is still a script.
  opl_script script;
  opl_script_error error;
  EXPECT_TRUE(parse_opl_script("s 2150000000\ns 0\ns 2150000000\n", script, error))
      << error.message;
  // Twice 2150000000 is exactly 4300000000. That is past 4294967295, so a 32-bit total would wrap
  // and fail here.
  EXPECT_EQ(script.total_frames, k_opl_script_max_frames);
}

TEST(opl_script_parse, nul_bytes_are_reported) {
  // The explicit length, 9 + 8 characters, keeps the text from ending at the NUL. The space after
  // \0 also matters: a digit there would become part of the octal escape.
  const std::string text("w 020 01\nw 0\0 01\n", 17);
  opl_script script;
  opl_script_error error;
  EXPECT_FALSE(parse_opl_script(text, script, error));
  EXPECT_EQ(error.line, 2u);
}

TEST(opl_script_parse, random_bytes_never_crash) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  const std::string alphabet = "ws #0123456789abcdefABCDEF\n\r\t-x\xff";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t n = rng() % 200;
    for (std::size_t i = 0; i < n; ++i) {
      // About one character in eight is an arbitrary byte, NUL included. The rest come from the
      // script's own characters, so that some texts get past the command letter and reach the
      // number parsing.
      text += (rng() % 8 == 0) ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    }
    opl_script script;
    opl_script_error error;
    // Either result is accepted, but a refusal must come with a line number from 1 up and a
    // message.
    if (!parse_opl_script(text, script, error)) {
      EXPECT_GE(error.line, 1u);
      EXPECT_FALSE(error.message.empty());
    }
  }
}

TEST(opl_script_run, writes_act_between_frames) {
  // A key-on written after `s 10` is first heard at frame 11 on output A.
  opl_script script;
  opl_script_error error;
  ASSERT_TRUE(parse_opl_script(
      "w 023 01\nw 063 F0\nw 040 3F\nw 0A0 80\nw 0B0 12\ns 10\nw 0B0 32\ns 5\n", script, error));
  // 0x12 and 0x32 differ only in bit 5, the key bit, so the second write to 0B0 starts the note
  // without changing its pitch.
  const std::vector<std::int16_t> out = render_opl_script(script);
  ASSERT_EQ(out.size(), 30u);
  // Output A sits at the even indices. Frames count from 0, so `s 10` covers 0 to 9, and frame 10,
  // the first after the key-on, is still expected to be silent.
  for (std::size_t f = 0; f <= 10; ++f) EXPECT_EQ(out[2 * f], 0) << f;
  EXPECT_NE(out[2 * 11], 0);
}

// --- the command line ---

struct command_result {
  // Stays -1 if the pipe cannot be opened, and is -1 again if the command did not exit normally,
  // so it cannot pass for a real exit code.
  int status = -1;
  std::string out;
};

command_result run_tool(const std::string& args) {
  command_result r;
  // Error text joins standard output in one pipe, so tests find messages in out, and exact
  // comparisons of out also show that nothing else was printed.
  const std::string command = std::string(NUVTOOL_PATH) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  // The pipe has been read to its end by now, so the command cannot be stuck on a full pipe while
  // pclose waits for it.
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class opl_script_command : public testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests that run at the same time apart; the removal first
    // clears what an interrupted run left behind.
    dir_ = testing::TempDir() + "opl_script_command_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // command reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string, which the callers' size checks catch.
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(opl_script_command, writes_raw_little_endian_output) {
  // Waveform 6 is a square wave, and with the F-number left at 0 the phase does not move, so the
  // output holds at full scale. Register 040 turns the modulator down.
  const std::string script = file("a.txt",
                                  "w 105 01\nw 023 01\nw 063 F0\nw 0E3 06\nw 040 3F\n"
                                  "w 0C0 30\nw 0B0 20\ns 4\n");
  const command_result r = run_tool("opl-script " + script + " -o " + dir_ + "/a.raw");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string raw = read(dir_ + "/a.raw");
  // 4 frames of 4 bytes; frame 1 therefore starts at byte 4.
  ASSERT_EQ(raw.size(), 16u);
  // Frame 1, output A: +4084 = 0x0FF4, little-endian.
  EXPECT_EQ(static_cast<unsigned char>(raw[4]), 0xF4);
  EXPECT_EQ(static_cast<unsigned char>(raw[5]), 0x0F);
}

TEST_F(opl_script_command, dash_writes_to_stdout) {
  const std::string script = file("b.txt", "s 3\n");
  const command_result r = run_tool("opl-script " + script + " -o - ");
  EXPECT_EQ(r.status, 0);
  // Three frames of silence are 12 zero bytes.
  EXPECT_EQ(r.out, std::string(12, '\0'));
}

TEST_F(opl_script_command, bad_line_exits_1_naming_file_and_line) {
  const std::string script = file("c.txt", "w 020 01\ns 10\nw 300 00\n");
  const std::string out = dir_ + "/c.raw";
  const command_result r = run_tool("opl-script " + script + " -o " + out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(script + ":3:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad register"), std::string::npos) << r.out;
  // The valid steps ahead of the bad line must not leave a partial file either.
  EXPECT_FALSE(std::ifstream(out).good()) << "no output file for a bad script";
}

TEST_F(opl_script_command, unreadable_script_or_output_exits_1) {
  const command_result missing = run_tool("opl-script " + dir_ + "/none.txt -o " + dir_ + "/x.raw");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("none.txt"), std::string::npos) << missing.out;
  const std::string script = file("d.txt", "s 1\n");
  const command_result unwritable =
      run_tool("opl-script " + script + " -o " + dir_ + "/no/such/dir.raw");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.out.find("dir.raw"), std::string::npos) << unwritable.out;
  // Opening /dev/full succeeds and writing to it fails, which tests the path after a successful
  // open. Systems without the device skip this part.
  if (std::ifstream("/dev/full").good()) {
    const command_result full =
        run_tool("opl-script " + file("f.txt", "s 100000\n") + " -o /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.out.find("cannot write '/dev/full': No space left on device"), std::string::npos)
        << full.out;
  }
}

TEST_F(opl_script_command, reads_the_script_from_stdin) {
  const std::string script = file("g.txt", "s 2\n");
  // The shell handles the redirection; the tool itself sees a dash for the script and a dash for
  // the output.
  const command_result r = run_tool("opl-script - -o - < " + script);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(8, '\0'));
}

TEST_F(opl_script_command, usage_errors_exit_2_and_help_exits_0) {
  EXPECT_EQ(run_tool("opl-script").status, 2);
  EXPECT_EQ(run_tool("opl-script " + file("e.txt", "s 1\n")).status, 2);  // no -o
  // Two script names are a usage error, status 2, not the status 1 of a script that cannot be
  // read.
  EXPECT_EQ(run_tool("opl-script a b -o c").status, 2);
  const command_result help = run_tool("opl-script --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-o"), std::string::npos);
}

}  // namespace

}  // namespace nuv
