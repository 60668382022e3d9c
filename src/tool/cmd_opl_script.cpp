// nuvtool opl-script: runs a chip register script from power-on and writes
// the chip's raw output (signed 16-bit little-endian, A/B interleaved).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "tool/lib/opl_script.h"
#include "tool/tool_command.h"

namespace {

struct opl_script_options {
  std::string script_path;
  std::string output_path;
};

// Reads a whole file, or standard input for "-".
bool read_whole_file(const std::string& path, std::string& text) {
  std::ostringstream buffer;
  if (path == "-") {
    buffer << std::cin.rdbuf();
    if (std::cin.bad()) return false;
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    buffer << in.rdbuf();
    if (in.bad()) return false;
  }
  text = buffer.str();
  return true;
}

// Writes samples little-endian whatever the host order is.
bool write_samples(std::FILE* out, const std::int16_t* samples, std::size_t count) {
  unsigned char bytes[4096 * 4];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = count - done < sizeof bytes / 2 ? count - done : sizeof bytes / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<std::uint16_t>(samples[done + i]);
      bytes[2 * i] = static_cast<unsigned char>(u & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    if (std::fwrite(bytes, 1, n * 2, out) != n * 2) return false;
    done += n;
  }
  return true;
}

int run(const opl_script_options& options) {
  std::string text;
  if (!read_whole_file(options.script_path, text)) {
    print_error_line("nuvtool: %s: cannot read: %s", options.script_path.c_str(),
                 std::strerror(errno));
    return k_exit_failure;
  }
  opl_script script;
  opl_script_error error;
  if (!parse_opl_script(text, script, error)) {
    print_error_line("nuvtool: %s:%zu: %s", options.script_path.c_str(), error.line,
                 error.message.c_str());
    return k_exit_failure;
  }

  const bool to_stdout = options.output_path == "-";
  std::FILE* out = to_stdout ? stdout : std::fopen(options.output_path.c_str(), "wb");
  if (out == nullptr) {
    print_error_line("nuvtool: %s: cannot write: %s", options.output_path.c_str(),
                 std::strerror(errno));
    return k_exit_failure;
  }
  opl3 chip;
  bool ok = run_opl_script(script, chip, [out](const std::int16_t* frames, std::size_t count) {
    return write_samples(out, frames, count * 2);
  });
  if (std::fflush(out) != 0) ok = false;
  if (!to_stdout && std::fclose(out) != 0) ok = false;
  if (!ok) {
    print_error_line("nuvtool: %s: write failed: %s", options.output_path.c_str(),
                 std::strerror(errno));
    // A partial raw file is of no use; devices and pipes are left alone.
    std::error_code ec;
    if (!to_stdout && std::filesystem::is_regular_file(options.output_path, ec)) {
      std::filesystem::remove(options.output_path, ec);
    }
    return k_exit_failure;
  }
  return k_exit_ok;
}

void add_opl_script(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<opl_script_options>();
  CLI::App* sub = app.add_subcommand(
      "opl-script", "Run a chip register script from power-on and write the raw chip output");
  sub->add_option("script", options->script_path,
                  "Register script (w RRR VV / s N lines), run from power-on ('-' for stdin)")
      ->required();
  sub->add_option("-o,--output", options->output_path,
                  "Output file: signed 16-bit little-endian, A/B interleaved, 49716 Hz ('-' for "
                  "stdout)")
      ->required();
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

const tool_command_registrar registrar{{"opl-script", add_opl_script}};

}  // namespace
