// Helpers for the tool tests: scratch folders, files, and running nuvtool.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace nuv {

namespace test_support {

// A fresh folder under the system's temporary folder, removed at the end.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);

struct run_result {
  int exit_status = -1;
  std::string out;  // stdout, bytes as they came
  std::string err;  // stderr
};

// Runs a shell command line, capturing stdout and stderr.
run_result run_shell(const std::string& command_line);
// Runs nuvtool with these arguments (each quoted for the shell).
run_result run_nuvtool(const std::vector<std::string>& args, const std::string& shell_suffix = "");
std::string shell_quote(const std::string& text);

}  // namespace test_support

}  // namespace nuv
