// nuvtool opl-script: runs a chip register script from power-on and writes
// the chip's raw output (signed 16-bit little-endian, A/B interleaved), as
// render writes its files: whole or not at all.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "formats/safe_output.h"
#include "opl/opl_script.h"
#include "platform/linux/stop_signals.h"
#include "tool/lib/output_names.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

struct opl_script_options {
  std::string script_path;
  std::string output_path;
  bool force = false;
};

// Reads a whole file, or standard input for "-"; false with errno's reason
// in *reason.
bool read_whole_file(const std::string& path, std::string& text, std::string& reason) {
  const bool from_stdin = path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  text.clear();
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  const int error_number = errno;
  if (!from_stdin) std::fclose(in);
  if (failed) reason = std::strerror(error_number);
  return !failed;
}

// Samples little-endian whatever the host order is, block by block.
class raw_writer {
 public:
  // Returns false when the output did not take them.
  template <typename put_type>
  bool write(const std::int16_t* samples, std::size_t count, put_type&& put) {
    std::size_t done = 0;
    while (done < count) {
      const std::size_t n = std::min(count - done, sizeof bytes_ / 2);
      for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(samples[done + i]);
        bytes_[2 * i] = static_cast<unsigned char>(u & 0xFF);
        bytes_[2 * i + 1] = static_cast<unsigned char>(u >> 8);
      }
      if (!put(bytes_, n * 2)) return false;
      done += n;
    }
    return true;
  }

 private:
  unsigned char bytes_[4096 * 4];
};

int run(const opl_script_options& options) {
  const bool to_stdout = options.output_path == "-";
  if (!to_stdout && !options.force && is_existing_file(options.output_path)) {
    print_error_line("nuvtool opl-script: '%s' exists; give --force (-f) to replace it",
                     options.output_path.c_str());
    return k_exit_failure;
  }
  const std::string shown = options.script_path == "-" ? "standard input" : options.script_path;
  std::string text;
  std::string reason;
  if (!read_whole_file(options.script_path, text, reason)) {
    print_error_line("nuvtool opl-script: %s: cannot open: %s", shown.c_str(), reason.c_str());
    return k_exit_failure;
  }
  opl_script script;
  opl_script_error error;
  if (!parse_opl_script(text, script, error)) {
    print_error_line("nuvtool opl-script: %s:%zu: %s", shown.c_str(), error.line,
                     error.message.c_str());
    return k_exit_failure;
  }

  // A stop signal ends the run at its next block, and a file is then left
  // out, as is one whose writing failed: the output appears whole or not at
  // all, and a file it would replace stays as it was.
  catch_stop_signals();
  // Over a file size limit a write should fail with EFBIG, not kill us
  // before the unfinished file is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  opl3 chip;
  raw_writer raw;
  if (to_stdout) {
    const bool ok =
        run_opl_script(script, chip, [&raw](const std::int16_t* frames, std::size_t count) {
          if (stop_requested().load(std::memory_order_relaxed)) return false;
          return raw.write(frames, count * 2, [](const unsigned char* bytes, std::size_t size) {
            return std::fwrite(bytes, 1, size, stdout) == size;
          });
        });
    if (!ok && stop_requested().load()) return report_interrupted("opl-script");
    if (!ok || std::fflush(stdout) != 0) {
      print_error_line("nuvtool opl-script: cannot write to standard output: %s",
                       std::strerror(errno));
      return k_exit_failure;
    }
    return k_exit_ok;
  }

  std::optional<safe_output_file> out;
  try {
    out.emplace(options.output_path);
  } catch (const output_error& e) {
    print_error_line("nuvtool opl-script: %s",
                     describe_output_failure(options.output_path, e.error_number()).c_str());
    return k_exit_failure;
  }
  try {
    const bool finished =
        run_opl_script(script, chip, [&](const std::int16_t* frames, std::size_t count) {
          if (stop_requested().load(std::memory_order_relaxed)) return false;
          return raw.write(frames, count * 2, [&out](const unsigned char* bytes, std::size_t size) {
            out->write(bytes, size);
            return true;
          });
        });
    if (!finished) {
      out.reset();  // the unfinished file goes
      return report_interrupted("opl-script");
    }
    out->commit();
  } catch (const output_error& e) {
    print_error_line("nuvtool opl-script: %s",
                     describe_output_failure(options.output_path, e.error_number()).c_str());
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
      ->type_name("SCRIPT")
      ->required();
  sub->add_option("-o,--output", options->output_path,
                  "Output file: signed 16-bit little-endian, A/B interleaved, 49716 Hz ('-' for "
                  "stdout)")
      ->type_name("OUT")
      ->required();
  sub->add_flag("-f,--force", options->force,
                "Replace an output file that exists (kept otherwise)");
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

const tool_command_registrar registrar{{"opl-script", add_opl_script}};

}  // namespace

}  // namespace nuv
