// Scratch folders and process runs for the tool tests.
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nuv {

namespace test_support {

namespace {
// Shared by every scratch_dir in the process, so several can exist at once, such as a test's own
// and the one inside run_shell.
std::atomic<int> scratch_counter{0};

// A path that can't be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

scratch_dir::scratch_dir() {
  // The process id separates test programs running in parallel; the counter separates folders
  // within one program.
  path_ = std::filesystem::temp_directory_path() /
          ("nuvtool-test-" + std::to_string(::getpid()) + "-" + std::to_string(scratch_counter++));
  // Process ids get reused, so a folder left by an earlier run may already hold this name.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

scratch_dir::~scratch_dir() {
  // Passing an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> scratch_dir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so sorting lets tests compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
  const std::string text = slurp(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Nothing is special to the shell inside single quotes except the quote itself, which is written
// by closing, escaping and reopening: it's becomes 'it'\''s'. An empty string becomes '', so it
// still counts as an argument.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

run_result run_shell(const std::string& command_line) {
  scratch_dir capture;
  const std::string out_path = capture.file("stdout");
  const std::string err_path = capture.file("stderr");
  // The parentheses make the redirections cover the whole command line, not just its last command.
  const std::string full = "( " + command_line + " ) >" + shell_quote(out_path) + " 2>" +
                           shell_quote(err_path) + " </dev/null";
  const int status = std::system(full.c_str());
  run_result result;
  // Death by a signal is folded in the way shells report it: signal 9 gives 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

// The suffix is appended unquoted, so it can hold redirections or a pipe.
run_result run_nuvtool(const std::vector<std::string>& args, const std::string& shell_suffix) {
  std::string line = shell_quote(NUVTOOL_PATH);
  for (const std::string& a : args) line += " " + shell_quote(a);
  return run_shell(line + shell_suffix);
}

}  // namespace test_support

}  // namespace nuv
