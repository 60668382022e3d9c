// nuv_make_module: compiles a song score (see README.md here) into a NUV 1.0
// module. Exit status 0 when the module was written, 1 for a bad score or a
// file that cannot be read or written, 2 for bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "score_compiler.h"

namespace {

constexpr int k_exit_ok = 0;
constexpr int k_exit_failure = 1;
constexpr int k_exit_usage = 2;

// The whole file; false with errno set when it cannot be read (a directory
// included, which would otherwise read as an empty score).
bool read_file(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int why = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = why;
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int why = errno;
      ::close(fd);
      errno = why;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Writes into a temporary file beside the target and renames it over the
// target, so that a failed write never leaves a half-written module behind.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& why) {
  if (path == "-") {
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                    std::fflush(stdout) == 0;
    if (!ok) why = std::strerror(errno);
    return ok;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == bytes.size();
  if (!written) why = std::strerror(errno);
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  const bool chmod_ok = fchmod(fd, 0666 & ~mask) == 0;
  const bool closed = ::close(fd) == 0;
  if (written && (!closed || !chmod_ok)) why = std::strerror(errno);
  if (!written || !closed || !chmod_ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    if (why.empty()) why = std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "nuv_make_module: compile a song score into a NUV 1.0 module.\n"
      "The score format is described in examples/README.md.",
      "nuv_make_module"};
  std::string score_path;
  std::string output_path;
  bool quiet = false;
  app.add_option("SCORE", score_path, "score text file to compile")->required();
  app.add_option("OUTPUT", output_path, "module file to write ('-' for standard output)")
      ->required();
  app.add_flag("-q,--quiet", quiet, "do not print warnings");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? k_exit_ok : k_exit_usage;
  }

  if (output_path == "-" && isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "nuv_make_module: standard output is a terminal; a module is binary, so name "
                 "a file or redirect the output\n");
    return k_exit_usage;
  }

  std::string text;
  if (!read_file(score_path, text)) {
    std::fprintf(stderr, "nuv_make_module: cannot read %s: %s\n", score_path.c_str(),
                 std::strerror(errno));
    return k_exit_failure;
  }
  const nuv_score::compile_result result = nuv_score::compile_score(text);
  if (!quiet) {
    for (const auto& w : result.warnings) {
      std::fprintf(stderr, "%s\n", nuv_score::format_diagnostic(score_path, "warning", w).c_str());
    }
  }
  for (const auto& e : result.errors) {
    std::fprintf(stderr, "%s\n", nuv_score::format_diagnostic(score_path, "error", e).c_str());
  }
  if (!result.ok()) return k_exit_failure;

  std::string why;
  if (!write_file(output_path, result.module, why)) {
    std::fprintf(stderr, "nuv_make_module: cannot write %s: %s\n", output_path.c_str(),
                 why.c_str());
    return k_exit_failure;
  }
  return k_exit_ok;
}
