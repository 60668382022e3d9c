// nuv_make_module as a program: what it writes, prints and returns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "score_compiler.h"

namespace nuv {

namespace {

namespace fs = std::filesystem;

// The starting status of -1 stays in place when the command could not be started, and no test
// expects it, so a failed launch cannot pass for an exit code.
struct run_result {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs the program through the shell and waits for it to end. The arguments go into the command
// line as they are, so a caller quotes file names itself, which path() does. Because standard
// error is joined to standard output, a test that expects an exact output also proves that no
// message was printed.
run_result run(const std::string& arguments) {
  run_result r;
  const std::string command = std::string("'") + NUV_MAKE_MODULE + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  // Comes after the read loop has met the end of the output: closing the pipe earlier could cut
  // off a program that is still writing. The value is a wait status, not an exit code, hence the
  // macros below.
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the program under test starts.
void spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh directory of its own, so that tests can use the same file names and
// count what a run leaves behind.
class make_module_cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "nuv_make_module_test.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the pattern is a modifiable
    // string and is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Wraps the name in single quotes for the shell. Use it for arguments to run() only; slurp, spit
  // and expected messages need the bare dir_ / name. An empty name gives the directory itself.
  std::string path(const char* name) const { return "'" + (dir_ / name).string() + "'"; }

  fs::path dir_;
};

// Eight lines long, which fixes the line number of anything a test appends.
constexpr const char* k_good_score =
    "tracks 1\npart p\n C-4 | off\nend\nblock b 2\n 0 p\nend\norder b\n";

TEST_F(make_module_cli, writes_the_compiled_module_and_exits_0) {
  spit(dir_ / "song.score", k_good_score);
  const run_result r = run(path("song.score") + " " + path("song.nuv"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  const auto expected = nuv_score::compile_score(k_good_score).module;
  // The expected bytes come from calling the compiler directly, so this checks the program's file
  // handling and not the encoding.
  EXPECT_EQ(slurp(dir_ / "song.nuv"), std::string(expected.begin(), expected.end()));
  // Nothing else is left in the directory (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(make_module_cli, writes_to_standard_output_for_a_dash) {
  spit(dir_ / "song.score", k_good_score);
  const run_result r = run(path("song.score") + " -");
  EXPECT_EQ(r.status, 0);
  const auto expected = nuv_score::compile_score(k_good_score).module;
  // The module contains zero bytes; they survive because run() appends by length and this string
  // is built from a range.
  EXPECT_EQ(r.output, std::string(expected.begin(), expected.end()));
}

TEST_F(make_module_cli, reports_errors_by_file_and_line_exits_1_and_keeps_the_old_output) {
  spit(dir_ / "bad.score",
       "tracks 1\npart p\n H-4\n C-4 wah=1\nend\nblock b 2\n 0 p\nend\norder b\n");
  spit(dir_ / "out.nuv", "old");
  const std::string score = (dir_ / "bad.score").string();
  const run_result r = run(path("bad.score") + " " + path("out.nuv"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            score +
                ":3: error: unknown note 'H-4' (expected C-4, C#4, Db4 ... with octave 0 to 7 "
                "from C-0 to B-7, '---' or 'off')\n" +
                score +
                ":4: error: unknown effect 'wah' (expected up, down, porta, vib, speed, "
                "jump, vol, vslide, tempo, break, stop or fxN)\n");
  // A failed compile must leave an existing output file as it was.
  EXPECT_EQ(slurp(dir_ / "out.nuv"), "old");
}

TEST_F(make_module_cli, prints_warnings_unless_quiet) {
  spit(dir_ / "song.score", std::string(k_good_score) + "part spare\n D-4\nend\n");
  const std::string score = (dir_ / "song.score").string();
  const run_result loud = run(path("song.score") + " " + path("a.nuv"));
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.output, score +
                             ":9: warning: part 'spare' is not played by any block; it is "
                             "left out of the module\n");
  const run_result quiet = run("-q " + path("song.score") + " " + path("b.nuv"));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  // The -q option silences the warning but must not change the module.
  EXPECT_EQ(slurp(dir_ / "a.nuv"), slurp(dir_ / "b.nuv"));
}

TEST_F(make_module_cli, files_that_cannot_be_read_or_written_exit_1) {
  spit(dir_ / "song.score", k_good_score);
  const run_result missing = run(path("none.score") + " " + path("out.nuv"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "nuv_make_module: cannot read " + (dir_ / "none.score").string() +
                                ": No such file or directory\n");
  // A directory exists but cannot be read as a file, so this reaches a different failure from the
  // missing file above. Only the system's reason is compared.
  const run_result directory = run(path("") + " " + path("out.nuv"));
  EXPECT_EQ(directory.status, 1);
  EXPECT_NE(directory.output.find("Is a directory"), std::string::npos) << directory.output;
  const run_result unwritable = run(path("song.score") + " " + path("no/such/dir/out.nuv"));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.output, "nuv_make_module: cannot write " +
                                   (dir_ / "no/such/dir/out.nuv").string() +
                                   ": No such file or directory\n");
  // Neither of the two runs that named this output may have created it, since both failed on their
  // input.
  EXPECT_FALSE(fs::exists(dir_ / "out.nuv"));
}

TEST_F(make_module_cli, help_exits_0_and_bad_usage_exits_2) {
  const run_result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: nuv_make_module [OPTIONS] SCORE OUTPUT"), std::string::npos)
      << help.output;
  // Usage errors return 2, which keeps them apart from the 1 for bad scores and file errors. The
  // cases are no argument, one, three, and an unknown option.
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run(path("song.score")).status, 2);
  EXPECT_EQ(run("a b c").status, 2);
  EXPECT_EQ(run("--frobnicate a b").status, 2);
}

}  // namespace

}  // namespace nuv
