// nuvtool export: a module's register stream as the chips receive it, as a
// VGM (or gzip-compressed VGZ) or DRO file for other chip-music tools.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/dro_file.h"
#include "formats/safe_output.h"
#include "formats/vgm_file.h"
#include "platform/linux/stop_signals.h"
#include "tool/lib/export_job.h"
#include "tool/lib/loaded_module.h"
#include "tool/lib/module_file.h"
#include "tool/lib/output_names.h"
#include "tool/option_checks.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

// Turns a module into a VGM, VGZ or DRO file through the export subcommand. add_export binds the
// command line to an export_options and has run called once parsing is done. run settles the
// format, refuses unsuitable outputs, loads the module, plans the span to export and then writes
// it, either straight into the output or into a scratch file that deliver copies on. Stop
// requests, a vanished reader and write errors travel as exceptions to the catch blocks in run,
// which turn them into exit statuses, so the files in use are closed by their destructors first.
enum class export_format { vgm, vgz, dro };

// CLI11 stores the parsed arguments here. An empty format or an unset seconds means that the
// option was not given, which run tells apart from a given value.
struct export_options {
  std::string file;
  std::string output;
  std::string format;
  unsigned loops = 1;
  std::optional<double> seconds;
  bool force = false;
};

// Letter case is folded first, so VGZ and vgz are the same. The cast to unsigned char is needed
// because tolower is undefined for most negative values, which a plain char above 0x7F can have.
std::optional<export_format> format_named(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "vgm") return export_format::vgm;
  if (name == "vgz") return export_format::vgz;
  if (name == "dro") return export_format::dro;
  return std::nullopt;
}

// Drops the leading dot before the lookup, so .vgm is looked up as vgm. A missing or unknown
// extension gives nullopt, and run then depends on --format.
std::optional<export_format> format_of_path(const std::string& path) {
  const std::string extension = extension_of_name(path);
  if (extension.empty()) return std::nullopt;
  return format_named(extension.substr(1));
}

const char* extension_named(export_format format) {
  switch (format) {
    case export_format::vgm:
      return "vgm";
    case export_format::vgz:
      return "vgz";
    case export_format::dro:
      return "dro";
  }
  return "";
}

// The export ends at the next block after a stop signal, its unfinished
// files removed on the way out.
struct export_interrupted {};

// Throws instead of returning a flag, so the writers need no stop handling of their own and
// unwinding reaches the file objects in run.
void check_stop() {
  if (stop_requested().load(std::memory_order_relaxed)) throw export_interrupted{};
}

// A store that looks at the stop request before every operation: the
// writers hand it a block at a time.
class stop_checked_store final : public byte_store {
 public:
  // Holds only a reference, so the inner store must outlive the wrapper.
  explicit stop_checked_store(byte_store& inner) : inner_(inner) {}
  void append(const void* data, std::size_t size) override {
    check_stop();
    inner_.append(data, size);
  }
  std::uint64_t size() const override { return inner_.size(); }
  void write_at(std::uint64_t offset, const void* data, std::size_t size) override {
    check_stop();
    inner_.write_at(offset, data, size);
  }
  std::size_t read_at(std::uint64_t offset, void* data, std::size_t size) override {
    check_stop();
    return inner_.read_at(offset, data, size);
  }
  void truncate(std::uint64_t size) override { inner_.truncate(size); }

 private:
  byte_store& inner_;
};

// The reader of standard output has gone: it has what it wanted.
struct reader_gone {};

class stdout_sink final : public byte_sink {
 public:
  void append(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
      // write may accept less than it was offered: if 4096 of 10000 bytes go out, the next call
      // offers the remaining 5904 from offset 4096.
      const ssize_t n = ::write(STDOUT_FILENO, bytes + done, size - done);
      if (n < 0) {
        // EINTR means a signal came before any byte was written, so the same range is offered
        // again.
        if (errno == EINTR) continue;
        // EPIPE is seen here only because run ignores SIGPIPE beforehand; by default that signal
        // would end the process inside write.
        if (errno == EPIPE) throw reader_gone{};
        throw output_error(std::string("cannot write to standard output: ") + std::strerror(errno));
      }
      done += static_cast<std::size_t>(n);
    }
  }
};

// Hands a finished file on in blocks, compressed for .vgz.
void deliver(byte_store& file, byte_sink& out, bool compress) {
  std::optional<gzip_writer> gzip;
  if (compress) gzip.emplace(out);
  byte_sink& to = compress ? static_cast<byte_sink&>(*gzip) : out;
  std::vector<std::uint8_t> block(block_writer::k_block_bytes);
  for (std::uint64_t at = 0; at < file.size();) {
    // The file read here is not wrapped in stop_checked_store, so the stop request is polled once
    // per block.
    check_stop();
    const std::size_t n = file.read_at(at, block.data(), block.size());
    // A read that yields nothing would leave the offset unchanged and the loop would never end.
    if (n == 0) break;
    to.append(block.data(), n);
    at += n;
  }
  // The gzip trailer holds a checksum and length of the whole input, so the stream can be finished
  // only after the last block.
  if (gzip) gzip->finish();
}

// Goes from cheap checks to costly work: arguments first, then the module, then the output, so a
// refused command has created no file.
int run(const export_options& options) {
  const bool to_stdout = options.output == "-";
  const std::optional<export_format> by_name =
      to_stdout ? std::nullopt : format_of_path(options.output);
  std::optional<export_format> format;
  if (!options.format.empty()) {
    format = format_named(options.format);
    if (!format)
      return usage_error("export", "unknown format '" + options.format + "'; give vgm, vgz or dro");
    // Only a recognised extension can contradict --format. With --format vgm, out.dro is refused,
    // but out.bin is accepted because by_name is empty.
    if (by_name && *by_name != *format)
      return usage_error(
          "export",
          "'" + options.output + "' does not end in ." + extension_named(*format) +
              " as --format " + options.format + " asks; name it '" +
              with_extension(options.output, std::string(".") + extension_named(*format)) +
              "' or leave out --format");
  } else if (to_stdout) {
    return usage_error("export", "standard output needs --format vgm, vgz or dro");
  } else {
    format = by_name;
    if (!format)
      return usage_error("export",
                         "cannot tell the format of '" + options.output +
                             "' from its name; end it in .vgm, .vgz or .dro, or give --format");
  }
  if (const auto problem = standard_input_problem({options.file}))
    return usage_error("export", *problem);
  if (to_stdout && ::isatty(STDOUT_FILENO))
    return usage_error(
        "export",
        "refusing to write a binary file to a terminal; redirect standard output or use -o FILE");

  std::error_code ignored;
  // Compares the files themselves and not the spelling of their paths, so a link to the module is
  // caught too. When the output does not exist yet the result is false and the error is dropped.
  // The check stands before the --force test, so --force cannot override it.
  if (!to_stdout && std::filesystem::equivalent(options.output, options.file, ignored))
    return usage_error(
        "export",
        "refusing to write the export over the module itself; choose another output name");
  if (!to_stdout && !options.force && is_existing_file(options.output)) {
    print_error_line("nuvtool export: '%s' exists; give --force (-f) to replace it",
                     options.output.c_str());
    return k_exit_failure;
  }

  const std::string shown = shown_module_name(options.file);
  std::vector<std::uint8_t> bytes;
  std::string reason;
  if (!read_module_file(options.file, bytes, &reason)) {
    print_error_line("nuvtool export: %s: cannot open: %s", shown.c_str(), reason.c_str());
    return k_exit_failure;
  }
  auto song = std::make_unique<engine>();
  if (!song->open(bytes)) {
    print_error_line("nuvtool export: %s: not a NUV 1.0 module", shown.c_str());
    return k_exit_failure;
  }
  // The song holds what it needs; a padded file is let go at once.
  std::vector<std::uint8_t>().swap(bytes);
  const song_length& length = song->length();
  play_request request;
  request.loops = options.loops;
  request.seconds = options.seconds;
  const play_span span = plan_export_span(length, request);
  // These are notices and the export goes on after them; at most one is printed. The loop notice
  // leaves out DRO, which is written without a loop.
  if (length.ending == song_ending::unbounded && !options.seconds) {
    print_error_line(
        "nuvtool export: %s: the song neither stops nor repeats within an hour; exporting %.0f "
        "minutes; give --seconds for another length",
        shown.c_str(), k_default_max_seconds / 60);
  } else if (span.capped) {
    print_error_line("nuvtool export: %s: cut at %.0f minutes; give --seconds for a longer export",
                     shown.c_str(), k_default_max_seconds / 60);
  } else if (span.approximate_loop && *format != export_format::dro) {
    print_error_line(
        "nuvtool export: %s: the loop is approximate: the player's whole state does not repeat "
        "within an hour, so a player looping the file goes on slightly otherwise than the song",
        shown.c_str());
  }

  // The stream goes straight into the output file, its header filled in at
  // the end. What cannot take it so (a compressed file, which must be
  // compressed from a finished stream; a pipe or a device, which cannot seek)
  // gets the stream through a scratch file.
  const bool compress = *format == export_format::vgz;
  // Wraps the target so that the writers' appends, reads and rewrites each poll the stop request.
  // It serves both the output file and a scratch file.
  const auto write_stream = [&](byte_store& into) {
    stop_checked_store checked(into);
    if (*format == export_format::dro) {
      write_dro(*song, span, checked);
    } else {
      write_vgm(*song, span, checked);
    }
  };
  // From here on a stop signal has to reach check_stop, so that it leaves through the catch below.
  // This must come before the first scratch or output file is created.
  catch_stop_signals();
  // Over a file size limit a write should fail with EFBIG, not kill us
  // before the unfinished file is removed.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    if (to_stdout) {
      // Must come before the first write to standard output, so that a closed pipe shows up as
      // EPIPE in stdout_sink.
      std::signal(SIGPIPE, SIG_IGN);
      scratch_file stream(temporary_folder(), "standard output");
      write_stream(stream);
      stdout_sink out;
      deliver(stream, out, compress);
    } else {
      safe_output_file out(options.output);
      // There are three routes. A .vgm or .dro bound for an ordinary file is written directly, a
      // .vgz goes through a scratch file in the output's folder, and an in-place target of
      // whatever format goes through one in the temporary folder.
      if (out.in_place() || compress) {
        scratch_file stream(out.in_place() ? temporary_folder() : out.folder(), options.output);
        write_stream(stream);
        deliver(stream, out, compress);
      } else {
        write_stream(out);
      }
      // Reached only when the whole stream has been written. An exception skips it, and the output
      // object is then destroyed without a commit.
      out.commit();
    }
  } catch (const export_interrupted&) {
    return report_interrupted("export");
  } catch (const reader_gone&) {
    // A reader that closes early, as head -c 100 does, has ended the export normally, so this
    // counts as success.
    return k_exit_ok;
  } catch (const output_error& e) {
    print_error_line("nuvtool export: %s", e.what());
    return k_exit_failure;
  } catch (const std::length_error& e) {
    print_error_line("nuvtool export: %s: %s", shown.c_str(), e.what());
    return k_exit_failure;
  }
  return k_exit_ok;
}

void add_export(CLI::App& app, int& exit_status) {
  // Shared ownership is needed because CLI11 fills these fields and runs the callback after this
  // function has returned. The callback's copy of the pointer keeps them alive, while exit_status
  // is held by reference and must outlive the parsing.
  auto options = std::make_shared<export_options>();
  CLI::App* sub = app.add_subcommand("export", "Write a module's register stream as VGM or DRO");
  sub->footer(
      "The engine plays the module without sound on the player's tick clock; every register "
      "write the chips receive is written with its time on the bus, where each port operation "
      "takes one timer clock (about 0.84 us), so a tick's writes are spread out as on the card.\n"
      "VGM 1.51: YM3812 at 3579545 Hz for card types 0 and 1, two of them hard-panned (first "
      "left, second right) for type 2, YMF262 at 14318180 Hz for type 3; waits in 44100 Hz "
      "samples; a GD3 tag with the song's name and comment. .vgz is the same, gzip-compressed.\n"
      "DRO 2.0: hardware type 0 (OPL2), 1 (dual OPL2) or 2 (OPL3), delays in milliseconds, each "
      "write in its millisecond, except that a key-on that would share its millisecond with the "
      "key-off of the same channel moves to the next one (after the other writes of its own), so "
      "that a DRO player still attacks the note again; writes that cannot change a chip (a value a "
      "register already holds, a register the chip does not have) are left out, so that the "
      "codemap fits.\n"
      "A song that loops is exported up to its exact repeat (where the player's whole state comes "
      "round; see nuvtool length --help) and then its period N times, the VGM's loop offset at "
      "the first command of the last period, so that a player looping the file goes on exactly as "
      "the song does; without an exact repeat within an hour, the musical loop is used and a "
      "line on standard error says the loop is approximate. The DRO spans the same time, without "
      "a loop. A song that stops ends where it stops; at most 20 minutes unless --seconds says "
      "otherwise.\n"
      "An output file that exists is kept unless --force is given.");
  sub->add_option("file", options->file, "NUV 1.0 module ('-' for standard input)")
      ->type_name("FILE")
      ->required();
  sub->add_option("-o,--output", options->output,
                  "Output file (.vgm, .vgz or .dro; '-' for standard output)")
      ->type_name("OUT")
      ->required();
  sub->add_option("--format", options->format,
                  "vgm, vgz or dro (default: from the output file's name)")
      ->type_name("FORMAT");
  // Kept in a variable for the excludes call on --seconds: a number of periods and a fixed time
  // both set the length, so only one of them may be given.
  CLI::Option* loops = sub->add_option("--loops", options->loops,
                                       "How many times the repeating period is written, 1 to "
                                       "1000 (default 1); the loop point is at the start of the "
                                       "last")
                           ->type_name("N")
                           ->check(whole_number(1, 1000));
  sub->add_option("--seconds", options->seconds,
                  "Export exactly this many seconds instead, up to 86400 (no loop point unless it "
                  "ends on one)")
      ->type_name("S")
      ->check(seconds_between(0, k_largest_seconds, true))
      ->excludes(loops);
  sub->add_flag("-f,--force", options->force,
                "Replace an output file that exists (kept otherwise)");
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

// Constructed during static initialisation, this pairs the subcommand's name with add_export, so
// no code in this file has to call it.
const tool_command_registrar registrar{{"export", add_export}};

}  // namespace

}  // namespace nuv
