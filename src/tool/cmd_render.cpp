// nuvtool render: modules to audio files (or a pipe), through the same
// engine, tick clock and emulated sound card that rivuvud plays, with loop,
// length and fade control, muted or soloed tracks, one file per track, and
// many inputs rendered at once on all cores.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/audio_file.h"
#include "formats/safe_output.h"
#include "nuv_version.h"
#include "platform/linux/stop_signals.h"
#include "song/song.h"
#include "song/text_encoding.h"
#include "tool/lib/loaded_module.h"
#include "tool/lib/output_names.h"
#include "tool/lib/render_job.h"
#include "tool/lib/song_facts.h"
#include "tool/option_checks.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

constexpr std::uint32_t k_default_rate = 48000;
// Both limits feed the --rate check and its error message in add_render, so changing them here
// changes both. The help text and the option description of --rate spell their numbers out by
// hand.
constexpr std::uint32_t k_lowest_rate = 8000;
constexpr std::uint32_t k_highest_rate = 384000;

// The bar on stderr, drawn only when stderr is a terminal.
class progress_bar {
 public:
  // With enabled false, show and clear return at once, so callers need no terminal checks of their
  // own.
  explicit progress_bar(bool enabled) : enabled_(enabled) {}
  // Wipes a bar still on screen when the scope is left early, so that later output starts on an
  // empty line.
  ~progress_bar() { clear(); }
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;

  void show(std::uint64_t done, std::uint64_t total, const std::string& label) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws are at least 100 ms apart, except that the first one and one with done at or past
    // total go through at once, so a finished state is not dropped.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done < total) return;
    last_ = now;
    // A total of 0 means no render has stored its length yet and counts as 0 %. The cap at 1.0
    // also keeps the fill below inside the 30 characters of the bar.
    const double fraction =
        total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    constexpr int k_width = 30;
    std::string bar(k_width, '-');
    // The bar rounds to the nearest cell while the percentage is cut down: at 0.999 it fills
    // int(29.97 + 0.5) = 30 cells but shows 99%, so 100% appears only when done has reached total.
    std::fill(bar.begin(), bar.begin() + static_cast<int>(fraction * k_width + 0.5), '#');
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r[%s] %3d%% %s\033[K", bar.c_str(), static_cast<int>(fraction * 100.0),
                 escape_control_characters(label).c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  void clear() {
    if (!enabled_ || !drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// The options as the parser stores them, before they are checked against each other. An optional
// that is empty, an empty string or jobs at 0 means that the option was not given.
struct render_cli {
  std::vector<std::string> files;
  std::string output;
  std::string out_dir;
  std::string format;
  // Text rather than a number because "native" is a value too. The default takes the same path
  // through read_settings as a rate typed by the user.
  std::string rate = "48000";
  std::optional<unsigned> loops;
  std::optional<double> seconds;
  std::optional<double> fade;
  std::string mute;
  std::string solo;
  bool stems = false;
  bool no_tags = false;
  bool force = false;
  unsigned jobs = 0;
};

// "0,2,5-7" to track numbers; false for anything else.
bool parse_tracks(const std::string& text, std::set<int>& tracks) {
  std::size_t at = 0;
  // The test is <= so that an empty item at the end is still looked at and refused: for "0," the
  // second round starts at 2, the size of the text, and finds "". Empty text fails the same way.
  // For "0,2,5-7" the items start at 0, 2 and 4, and the next start, 8, ends the loop.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    auto number = [](const std::string& s, int& value) {
      // Three digits at most keeps std::stoi from overflowing, and the digit test refuses signs
      // and spaces as well as a second dash, as in "1-2-3", where the part after the first dash is
      // "2-3".
      if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
      value = std::stoi(s);
      return true;
    };
    int first = 0;
    int last = 0;
    if (dash == std::string::npos) {
      if (!number(item, first)) return false;
      last = first;
    } else if (!number(item.substr(0, dash), first) || !number(item.substr(dash + 1), last) ||
               last < first) {
      return false;
    }
    // Checking last is enough, since first is not above it. Tracks already in the set are simply
    // inserted again without effect, so "2,1-3" gives 1, 2 and 3.
    if (last > 17) return false;
    for (int t = first; t <= last; ++t) tracks.insert(t);
    at = comma + 1;
  }
  return !tracks.empty();
}

// One output file or stream. plan_jobs fills the upper fields before any thread starts. The
// atomics make the type impossible to copy or move, which is why the batch holds jobs by
// unique_ptr.
struct job {
  std::size_t file_index = 0;
  std::string input;
  std::string output;  // "-" for standard output
  audio_container container = audio_container::wav;
  std::uint32_t muted_channels = 0;
  std::string label;
  audio_tags tags;
  // Filled in by the worker.
  std::atomic<std::uint64_t> total{0};
  // Read by the drawing thread while a worker counts up, hence atomic, as is total. The error text
  // needs no such care because report_jobs reads it after the workers have been joined.
  std::atomic<std::uint64_t> done{0};
  std::string error;
  bool usage = false;
};

// Cuts the last extension alone, so "a/song.v2.nuv" gives "song.v2". A dot in first place is part
// of the name and stays: ".nuv" gives ".nuv", not an empty name.
std::string stem_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Puts the track before the extension: "out/song.flac" with track 3 becomes
// "out/song.track03.flac". A name without an extension gets the one that belongs to the container.
std::string with_track(const std::string& output, int track, audio_container container) {
  const std::filesystem::path p(output);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".track%02d", track);
  std::string ext = p.extension().string();
  if (ext.empty()) ext = extension_of(container);
  return (p.parent_path() / (stem_name(p) + suffix + ext)).string();
}

// Runs on a worker thread, where an escaping exception would end the process, so failures become
// text in j.error for report_jobs. One failed job therefore leaves the others running. The bytes
// and the length are shared by the stems of an input and are only read here.
void run_job(job& j, const std::vector<std::uint8_t>& bytes, const song_length& length,
             const render_options& options, int stdout_fd) {
  try {
    render_plan plan = plan_render(length, options);
    // Stored before the first block is rendered, so the progress bar has a total to measure done
    // against.
    j.total.store(plan.frames);
    std::unique_ptr<audio_sink> sink;
    if (j.output == "-") {
      sink = open_audio_stream(stdout_fd, "standard output", j.container, plan.rate, plan.frames);
    } else {
      sink = open_audio_file(j.output, j.container, plan.rate, j.tags);
    }
    // A stop signal ends every render at its next block; its unfinished file goes.
    render_module(bytes, plan, j.muted_channels, *sink, &j.done, &stop_requested());
    // Reached only when the whole plan was rendered. After a cancel or an error the sink is
    // destroyed without finish, which is what tells a complete output from an unfinished one.
    sink->finish();
  } catch (const broken_pipe&) {
    // The reader of the pipe has what it wanted.
  } catch (const render_cancelled&) {
    // report_jobs compares against this exact text to tell a stop signal from a real error, so the
    // two must change together.
    j.error = "interrupted";
  } catch (const std::exception& e) {
    j.error = e.what();
  }
}

// What the options ask for, checked.
struct render_settings {
  bool to_stdout = false;
  audio_container container = audio_container::wav;
  render_options options;
  std::set<int> mute_tracks;
  std::set<int> solo_tracks;
};

// The output's container: --format, else the name's extension; a name whose
// extension says another format than --format is refused.
std::optional<int> read_container(const render_cli& cli, render_settings& settings) {
  const bool to_stdout = cli.output == "-";
  // The container the name says, if it says one (a plain value: the
  // compiler cannot see through an optional compared with another).
  audio_container named = audio_container::raw;
  bool has_named = false;
  if (!cli.output.empty() && !to_stdout) {
    if (const auto found = audio_container_for_path(cli.output)) {
      named = *found;
      has_named = true;
    }
  }
  if (!cli.format.empty()) {
    const std::optional<audio_container> asked = audio_container_for_name(cli.format);
    if (!asked)
      return usage_error(
          "render", "unknown format '" + cli.format + "'; give wav, flac, ogg, opus, aiff or raw");
    // Only a known extension can contradict --format: "song.wav" with --format flac is refused,
    // while a name whose extension is not recognised is accepted and written as FLAC under that
    // name.
    if (has_named && named != *asked)
      return usage_error("render", "'" + cli.output + "' does not end in " + extension_of(*asked) +
                                       " as --format " + cli.format + " asks; name it '" +
                                       with_extension(cli.output, extension_of(*asked)) +
                                       "' or leave out --format");
    settings.container = *asked;
  } else if (to_stdout) {
    settings.container = audio_container::raw;
  } else if (!cli.output.empty()) {
    // Without --format the extension is the sole hint, so guessing is refused rather than falling
    // back to WAV. That fallback is for --out-dir, where the program makes up the names itself.
    if (!has_named)
      return usage_error(
          "render", "cannot tell the format of '" + cli.output +
                        "' from its name; end it in .wav, .flac, .ogg, .opus, .aiff or .raw, or "
                        "give --format");
    settings.container = named;
  } else {
    settings.container = audio_container::wav;
  }
  return std::nullopt;
}

// The options read and checked; a usage status with its message printed
// when they cannot go together. Each number has been checked for its range
// as it was parsed (option_checks.h).
std::optional<int> read_settings(const render_cli& cli, render_settings& settings) {
  const bool to_stdout = cli.output == "-";
  settings.to_stdout = to_stdout;
  // After this check and the next, exactly one of -o and --out-dir is set. plan_jobs relies on
  // that when it tests out_dir alone to choose how outputs are named.
  if (cli.output.empty() && cli.out_dir.empty())
    return usage_error("render",
                       "no output given; add -o OUT (- for standard output) or --out-dir DIR");
  if (!cli.output.empty() && !cli.out_dir.empty())
    return usage_error("render", "-o and --out-dir do not go together; give one of them");
  if (cli.files.size() > 1 && cli.out_dir.empty())
    return usage_error("render",
                       "several inputs need --out-dir DIR; or render one at a time with -o");
  if (const auto problem = standard_input_problem(cli.files))
    return usage_error("render", *problem);
  if (!cli.out_dir.empty() && std::find(cli.files.begin(), cli.files.end(), "-") != cli.files.end())
    return usage_error(
        "render",
        "a module from standard input needs -o OUT; --out-dir names each output after its input");
  if (to_stdout && cli.stems)
    return usage_error(
        "render", "--stems writes several files; give -o FILE or --out-dir DIR instead of -o -");
  if (!cli.mute.empty() && !cli.solo.empty())
    return usage_error("render", "--mute and --solo do not go together; give one of them");

  // Has to come before the checks on standard output and on the rate below, since both depend on
  // the container chosen here.
  if (const std::optional<int> refused = read_container(cli, settings)) return refused;
  const audio_container container = settings.container;
  if (to_stdout && container != audio_container::raw && container != audio_container::wav)
    return usage_error("render",
                       "standard output takes raw samples or WAV; give --format raw or wav");
  if (to_stdout && ::isatty(STDOUT_FILENO))
    return usage_error(
        "render", "refusing to write audio to a terminal; redirect standard output or use -o FILE");

  if (!cli.out_dir.empty()) {
    std::error_code error;
    // The overload with an error code keeps a failed lookup from throwing; its result goes through
    // the two tests below and ends as an ordinary usage message.
    const auto status = std::filesystem::status(cli.out_dir, error);
    if (!std::filesystem::exists(status))
      return usage_error("render",
                         "the folder '" + cli.out_dir + "' does not exist; create it first");
    if (!std::filesystem::is_directory(status))
      return usage_error("render",
                         "'" + cli.out_dir + "' is not a folder; give --out-dir a folder");
  }

  render_options& options = settings.options;
  if (cli.rate == "native") {
    options.rate.reset();
  } else {
    // Checked as it was parsed: a whole number in range.
    const auto rate = static_cast<std::uint32_t>(std::stoul(cli.rate));
    // The chips' own rate asked for by number is the unresampled stream.
    if (rate != k_native_file_rate) options.rate = rate;
  }
  // An unset rate stands for the native one, so rate_problem is given the number that will really
  // be written.
  const std::uint32_t output_rate = options.rate.value_or(k_native_file_rate);
  if (auto problem = rate_problem(container, output_rate))
    return usage_error("render", *problem + "; choose another --rate");

  // Options left out keep the defaults of render_options. For the fade, --seconds 30 alone gives
  // 0, --seconds 30 --fade 5 gives 5, and neither of them leaves the default.
  if (cli.loops) options.play.loops = *cli.loops;
  if (cli.seconds) options.play.seconds = cli.seconds;
  if (cli.fade) {
    options.fade_seconds = *cli.fade;
  } else if (cli.seconds) {
    // A duration asked for is the song as it plays, cut there, unless a
    // fade is asked for too.
    options.fade_seconds = 0;
  }
  if (!cli.mute.empty() && !parse_tracks(cli.mute, settings.mute_tracks))
    return usage_error("render", "--mute takes track numbers 0-17, such as 0,2,5-7");
  if (!cli.solo.empty() && !parse_tracks(cli.solo, settings.solo_tracks))
    return usage_error("render", "--solo takes track numbers 0-17, such as 0,2,5-7");
  return std::nullopt;
}

// "0-3,5": a list of track numbers with runs shortened.
std::string track_list(const std::vector<int>& tracks) {
  std::string list;
  for (std::size_t i = 0; i < tracks.size();) {
    std::size_t k = i;
    while (k + 1 < tracks.size() && tracks[k + 1] == tracks[k] + 1) ++k;
    list += (list.empty() ? "" : ",") + std::to_string(tracks[i]);
    if (k > i) list += "-" + std::to_string(tracks[k]);
    i = k + 1;
  }
  return list.empty() ? "none" : list;
}

// The song's name as the title (with the track for a stem), its non-empty
// comment lines as the comment, and the program that rendered it.
audio_tags tags_of(const song& s, std::optional<int> stem_track) {
  audio_tags tags;
  tags.title = cp437_to_utf8(s.name);
  if (stem_track) {
    // The space is left out when the song has no name, so the title of such a stem is just "(track
    // 3)".
    tags.title += (tags.title.empty() ? "" : " ") + std::string("(track ") +
                  std::to_string(*stem_track) + ")";
  }
  tags.comment = comment_tag_text(s);
  tags.software = std::string("nuvtool ") + NUV_VERSION;
  return tags;
}

// Every input loaded once, and its jobs: the mix, or a stem per sounding
// track. Returns the exit status so far.
struct render_batch {
  // modules, loaded and lengths run parallel to the command line's files. jobs does not, since an
  // input may yield none, one or several, so each job finds its input through file_index.
  std::vector<loaded_module> modules;
  // Written only while jobs are planned on one thread. Neighbouring elements of a vector<bool> may
  // share a byte, so setting them from several workers would be a data race.
  std::vector<bool> loaded;
  std::vector<song_length> lengths;
  std::vector<std::unique_ptr<job>> jobs;
};

// Works through the inputs in order and goes on after a refused one, so that one run reports the
// problems of several inputs. Nothing is rendered or written yet.
int plan_jobs(const render_cli& cli, const render_settings& settings, render_batch& batch) {
  batch.modules.resize(cli.files.size());
  batch.loaded.assign(cli.files.size(), false);
  batch.lengths.resize(cli.files.size());
  std::set<std::string> outputs;
  int status = k_exit_ok;
  const auto shown = [&cli](std::size_t f) { return shown_module_name(cli.files[f]); };
  for (std::size_t f = 0; f < cli.files.size(); ++f) {
    std::string error;
    if (!load_module(cli.files[f], batch.modules[f], &error)) {
      print_error_line("nuvtool render: %s: %s", shown(f).c_str(), error.c_str());
      status = k_exit_failure;
      continue;
    }
    batch.loaded[f] = true;
    const song& s = *batch.modules[f].the_song;
    const auto routes = route_tracks(s);
    std::vector<int> played;
    // A track counts as played when it has a channel, which also guarantees that the shift in
    // mask_without is not by a negative number. The bound of 18 matches the highest track number
    // parse_tracks lets through, 17.
    for (int t = 0; t <= static_cast<int>(s.last_track) && t < 18; ++t) {
      if (routes[static_cast<std::size_t>(t)].channel >= 0) played.push_back(t);
    }
    // Naming a track the song does not play is an error, not a silent no-op, and the message lists
    // the tracks that could be named. It stops at the first such track.
    auto check = [&](const std::set<int>& asked) {
      for (int t : asked) {
        if (std::find(played.begin(), played.end(), t) == played.end()) {
          print_error_line(
              "nuvtool render: %s: track %d is not played by this song; it plays tracks %s",
              shown(f).c_str(), t, track_list(played).c_str());
          return false;
        }
      }
      return true;
    };
    if (!check(settings.mute_tracks) || !check(settings.solo_tracks)) {
      status = std::max(status, k_exit_usage);
      continue;
    }
    // The tracks that sound.
    std::vector<int> sounding;
    // With tracks 0 to 3 played, --mute 1 leaves 0, 2 and 3, and --solo 2 leaves just 2.
    for (int t : played) {
      if (settings.mute_tracks.count(t) != 0) continue;
      if (!settings.solo_tracks.empty() && settings.solo_tracks.count(t) == 0) continue;
      sounding.push_back(t);
    }
    // The bits are channels, not track numbers, so the mask has to go through the routes. If
    // tracks 0, 1 and 2 sit on channels 0, 1 and 4, keeping track 1 sets bits 0 and 4, which is
    // 0x11.
    auto mask_without = [&](const std::vector<int>& keep) {
      std::uint32_t mask = 0;
      for (int t : played) {
        if (std::find(keep.begin(), keep.end(), t) == keep.end())
          mask |= 1u << routes[static_cast<std::size_t>(t)].channel;
      }
      return mask;
    };
    std::string base_output = cli.output;
    if (!cli.out_dir.empty()) {
      // The input's folder is dropped: "a/song.nuv" with --out-dir out and FLAC becomes
      // "out/song.flac". So "b/song.nuv" in the same run gets the same name, which add_job
      // refuses.
      base_output = (std::filesystem::path(cli.out_dir) /
                     (stem_name(cli.files[f]) + extension_of(settings.container)))
                        .string();
    }
    auto add_job = [&](std::string output, std::uint32_t mask, std::string label,
                       std::optional<int> stem_track) {
      std::error_code ignored;
      // Compares the files themselves, so another spelling of the path or a link to the module is
      // recognised too. It comes before the --force test because --force must not allow this. An
      // output that does not exist yet makes the call return false, and its error is of no
      // interest.
      if (output != "-" && std::filesystem::equivalent(output, cli.files[f], ignored)) {
        print_error_line(
            "nuvtool render: %s: refusing to write the audio over the module itself; choose "
            "another output name",
            shown(f).c_str());
        status = std::max(status, k_exit_usage);
        return;
      }
      // The insert both tests and claims the name. Without it two workers could write the same
      // file at once; the existence test below would not notice, because neither file is there yet
      // while planning.
      if (output != "-" && !outputs.insert(output).second) {
        print_error_line(
            "nuvtool render: %s: '%s' is written by another input as well; render them apart "
            "with -o",
            shown(f).c_str(), output.c_str());
        status = std::max(status, k_exit_usage);
        return;
      }
      if (output != "-" && !cli.force && is_existing_file(output)) {
        print_error_line("nuvtool render: '%s' exists; give --force (-f) to replace it",
                         output.c_str());
        status = std::max(status, k_exit_failure);
        return;
      }
      auto j = std::make_unique<job>();
      j->file_index = f;
      j->input = cli.files[f];
      j->output = std::move(output);
      j->container = settings.container;
      j->muted_channels = mask;
      j->label = std::move(label);
      if (!cli.no_tags) j->tags = tags_of(s, stem_track);
      batch.jobs.push_back(std::move(j));
    };
    if (cli.stems) {
      // The loop below then adds no job, so without this line the user would see nothing explain
      // the missing files.
      if (sounding.empty())
        print_error_line("nuvtool render: %s: no track of this song sounds; no stems written",
                         shown(f).c_str());
      // A stem is a render of the whole song with the other played tracks muted, so it costs as
      // much time as the mix. Stems of one input may run side by side on different workers.
      for (int t : sounding) {
        add_job(with_track(base_output, t, settings.container), mask_without({t}),
                cli.files[f] + " track " + std::to_string(t), t);
      }
    } else {
      // When muting leaves no track sounding, the mask covers the channels of all played tracks
      // and a silent file is still written, unlike with --stems.
      add_job(base_output, mask_without(sounding), cli.files[f], std::nullopt);
    }
  }
  return status;
}

// Runs `work(i)` for i from 0 to count - 1 on up to `threads` threads, this
// one among them.
template <typename work_type>
void on_all_cores(std::size_t count, unsigned threads, work_type&& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::thread> pool;
  // No more threads than items: 8 threads for 3 items gives n = 3, two in the pool plus the
  // caller. With no items n is 1, no thread is started and the caller's loop ends at once.
  const unsigned n =
      std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(1, count)));
  for (unsigned i = 0; i + 1 < n; ++i) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
}

// One length search per input, and a note for a song cut short.
void find_lengths(const render_cli& cli, const render_settings& settings, render_batch& batch,
                  unsigned threads) {
  on_all_cores(batch.modules.size(), threads, [&](std::size_t f) {
    // Each call writes just its own element of a vector that was sized beforehand, so no lock is
    // needed. Searching here, once per input, spares the stems of one song from repeating it.
    if (batch.loaded[f]) batch.lengths[f] = find_song_length(batch.modules[f].bytes);
  });
  // The notes wait until the search is over and come from one thread, so they appear in the order
  // of the inputs. The plan made here serves the notes alone; run_job makes its own.
  for (std::size_t f = 0; f < batch.modules.size(); ++f) {
    if (!batch.loaded[f]) continue;
    const render_plan plan = plan_render(batch.lengths[f], settings.options);
    if (plan.length.ending == song_ending::unbounded && !settings.options.play.seconds) {
      print_error_line(
          "nuvtool render: %s: the song neither stops nor repeats within an hour; rendering "
          "%.0f minutes; give --seconds for another length",
          shown_module_name(cli.files[f]).c_str(), k_default_max_seconds / 60);
    } else if (plan.span.capped) {
      print_error_line(
          "nuvtool render: %s: cut at %.0f minutes; give --seconds for a longer render",
          shown_module_name(cli.files[f]).c_str(), k_default_max_seconds / 60);
    }
  }
}

// Every job on every core, with the progress bar drawn meanwhile.
void render_jobs(const render_settings& settings, render_batch& batch, unsigned threads) {
  std::atomic<std::size_t> finished{0};
  progress_bar bar(::isatty(STDERR_FILENO) == 1);
  const auto draw = [&] {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    for (const auto& j : batch.jobs) {
      // Relaxed loads will do, as the sums are only for show and may lag a little. Jobs that have
      // not started count as 0 in total, so the percentage can fall: one job finished at 100 of
      // 100 shows 100%, and a second of equal length then makes it 50%.
      done += j->done.load(std::memory_order_relaxed);
      total += j->total.load(std::memory_order_relaxed);
    }
    std::string label = batch.jobs.size() == 1 ? batch.jobs[0]->label
                                               : std::to_string(finished.load()) + " of " +
                                                     std::to_string(batch.jobs.size()) + " files";
    bar.show(done, total, label);
  };
  std::thread renders([&] {
    on_all_cores(batch.jobs.size(), threads, [&](std::size_t i) {
      job& j = *batch.jobs[i];
      run_job(j, batch.modules[j.file_index].bytes, batch.lengths[j.file_index], settings.options,
              STDOUT_FILENO);
      // Counted for failed and interrupted jobs too, as run_job turns their exceptions into text.
      // The drawing loop below ends only when this reaches the number of jobs.
      finished.fetch_add(1);
    });
  });
  while (finished.load() < batch.jobs.size()) {
    draw();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Has to come before this function returns, because the thread uses its locals by reference. It
  // also makes the workers' plain fields, such as error, visible to report_jobs.
  renders.join();
  // A render quicker than one redraw still shows where it ended.
  draw();
  bar.clear();
}

// The errors of the jobs, one line each; an interrupted batch ends by its
// signal.
int report_jobs(const render_batch& batch, int status) {
  bool interrupted = false;
  for (const auto& j : batch.jobs) {
    if (j->error.empty()) continue;
    if (j->error == "interrupted") {
      interrupted = true;
      continue;
    }
    print_error_line("nuvtool render: %s: %s", shown_module_name(j->input).c_str(),
                     j->error.c_str());
    status = k_exit_failure;
  }
  if (interrupted) return report_interrupted("render");
  return status;
}

// Takes a command line from options to exit status: settings are checked, inputs loaded and turned
// into jobs, lengths searched, jobs rendered and their errors reported. The order matters, since
// run_job reads the lengths that find_lengths stored, and the jobs must not change once the
// workers run.
int run(render_cli& cli) {
  render_settings settings;
  if (const std::optional<int> usage = read_settings(cli, settings)) return *usage;
  render_batch batch;
  const int status = plan_jobs(cli, settings, batch);
  // A usage error stops the batch before any file is opened for writing. An input that merely
  // failed to load does not: the others are still rendered and the failure is kept for the end.
  if (status == k_exit_usage) return status;

  catch_stop_signals();
  // With the signal ignored, writing to a pipe whose reader has gone fails with EPIPE instead of
  // killing the process, which would also take down the other renders.
  std::signal(SIGPIPE, SIG_IGN);
  // Over a file size limit a write should fail with EFBIG, not kill us
  // before the unfinished file is removed.
  std::signal(SIGXFSZ, SIG_IGN);

  // Lengths first, one search per input, then the renders, all on every core.
  const unsigned threads =
      cli.jobs != 0 ? cli.jobs : std::max(1u, std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the number of cores is unknown; the minimum of 1 above
  // covers that.
  find_lengths(cli, settings, batch, threads);
  render_jobs(settings, batch, threads);
  return report_jobs(batch, status);
}

void add_render(CLI::App& app, int& exit_status) {
  // Shared because the parser writes into it, and the callback reads it, after this function has
  // returned. The callback's copy of the pointer keeps it alive.
  auto cli = std::make_shared<render_cli>();
  CLI::App* sub = app.add_subcommand("render", "Render modules to audio files or a pipe");
  sub->footer(
      "Plays each module through the same engine, tick clock and emulated sound card as rivuvud, "
      "so the file sounds exactly as rivuvud does: 16-bit stereo, two OPL2 chips hard-panned "
      "left and right, an OPL3 by its output enables.\n"
      "Length: a song that loops plays its first pass and the loop once more (--loops 2), fading "
      "out over the last --fade seconds; a song that stops ends where it stops, without fading; "
      "at most 20 minutes unless --seconds says otherwise.\n"
      "Formats by the output's extension: .wav, .flac, .ogg (Vorbis), .opus, .aiff, .raw. With "
      "-o - the samples go to standard output, raw 16-bit little-endian (or WAV with --format "
      "wav).\n"
      "Tracks are numbered from 0, as `nuvtool info` shows them. Muting happens between the "
      "driver and the chips, so every track keeps its exact timing; --stems writes one file per "
      "sounding track (NAME.trackNN.EXT).\n"
      "Several inputs with --out-dir (a folder that exists; it is not created) render in "
      "parallel on all cores.\n"
      "Files other than .raw carry the song's name as their title, its comment lines as their "
      "comment and nuvtool's version as their software tag (--no-tags: none). An output file "
      "that exists is kept, with a line on stderr, unless --force is given.");
  sub->add_option("files", cli->files, "NUV 1.0 module files ('-' for standard input)")
      ->type_name("FILE")
      ->required();
  sub->add_option("-o,--output", cli->output, "Output file, or - for standard output")
      ->type_name("OUT");
  sub->add_option("--out-dir", cli->out_dir,
                  "An existing folder for the outputs, each named after its input")
      ->type_name("DIR");
  sub->add_option("--format", cli->format,
                  "wav, flac, ogg, opus, aiff or raw (default: from the output's name; wav with "
                  "--out-dir; raw on standard output)")
      ->type_name("FORMAT");
  const CLI::Validator rates = whole_number(k_lowest_rate, k_highest_rate);
  sub->add_option("--rate", cli->rate,
                  "Sample rate in Hz, 8000 to 384000 (default 48000, resampled with libsoxr), or "
                  "'native' for the chips' own 49716 Hz, unresampled")
      ->type_name("HZ")
      ->check(CLI::Validator(
          [rates](std::string& text) -> std::string {
            if (text == "native" || rates(text).empty()) return "";
            return std::string(k_option_takes) + "a whole number of Hz from " +
                   std::to_string(k_lowest_rate) + " to " + std::to_string(k_highest_rate) +
                   ", or native";
          },
          ""));
  // Kept in a variable so that --seconds can exclude it below: both say how long the song plays,
  // and giving the two together is refused by the parser.
  CLI::Option* loops =
      sub->add_option(
             "--loops", cli->loops,
             "Play the looping part N times, 1 to 1000 (default 2: the first pass and the loop "
             "once more)")
          ->type_name("N")
          ->check(whole_number(1, 1000));
  sub->add_option("--seconds", cli->seconds,
                  "Render exactly this many seconds, up to 86400, cut without a fade unless "
                  "--fade is given (raises the 20-minute limit)")
      ->type_name("S")
      ->check(seconds_between(0, k_largest_seconds, true))
      ->excludes(loops);
  sub->add_option("--fade", cli->fade,
                  "Fade-out at the end of a song that goes on, 0 to 600 seconds (default 8 for "
                  "the loop-based lengths; 0 for none)")
      ->type_name("S")
      ->check(seconds_between(0, 600, false));
  sub->add_option("--mute", cli->mute, "Tracks to silence, such as 0,2,5-7")->type_name("TRACKS");
  sub->add_option("--solo", cli->solo, "The only tracks to hear, such as 3 or 0-2")
      ->type_name("TRACKS");
  sub->add_flag("--stems", cli->stems, "One file per sounding track");
  sub->add_flag("--no-tags", cli->no_tags,
                "Leave out the tags (title: the song's name; comment: its comment lines; "
                "software: nuvtool and its version) that files other than .raw get");
  sub->add_flag("-f,--force", cli->force, "Replace output files that exist (kept otherwise)");
  // 0 is outside the accepted range, so it stays free to mean that the option was not given.
  sub->add_option("--jobs", cli->jobs, "Renders at once, 1 to 1024 (default: one per core)")
      ->type_name("N")
      ->check(whole_number(1, 1024));
  // exit_status is held by reference, so the caller's variable must still exist when the parser
  // runs this.
  sub->callback([cli, &exit_status] { exit_status = run(*cli); });
}

const tool_command_registrar registrar{{"render", add_render}};

}  // namespace

}  // namespace nuv
