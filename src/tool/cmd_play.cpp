// nuvtool play: the interactive player for listening to a collection: the
// engine of rivuvud behind a screen that shows where the song is, with
// pause, exact seeking, the order list, next and previous file, muting,
// volume and a loop count with a fade; unattended (one line per song) when
// there is no terminal to show it on.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/audio/audio_output.h"
#include "platform/linux/curses/curses_terminal.h"
#include "platform/linux/stop_signals.h"
#include "song/text_encoding.h"
#include "tool/option_checks.h"
#include "tool/play/play_keys.h"
#include "tool/play/play_screen.h"
#include "tool/play/play_session.h"
#include "tool/play/play_source.h"
#include "tool/play/play_time.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The screen is drawn this often, 25 times a second (and at once after a
// key).
constexpr auto k_frame_period = 40ms;
// The unattended status line on a terminal is written this often.
constexpr auto k_status_period = 250ms;
// Frames per device buffer at 48 kHz (16 ms). With the sound server's share
// of the same size about 32 ms are queued, so that a pause is heard well
// within 50 ms; a smaller buffer costs more CPU in the sound server's
// client, which then wakes more often for smaller writes.
constexpr int k_device_buffer_frames = 768;
// News on the screen (a file skipped) stays this long.
constexpr auto k_message_time = 6s;

struct play_cli {
  std::vector<std::string> files;
  unsigned loops = 2;
  double fade = 8;
  bool shuffle = false;
  std::string start;
  double volume = 0;
  bool no_ui = false;
};

// Why nothing is heard, told once by the sound output's thread and shown
// by the main loop (on the screen, or on stderr between status lines).
struct no_sound_news {
  std::mutex mutex;
  std::string reason;
  bool fresh = false;

  static void report(const char* why, void* context) {
    auto* news = static_cast<no_sound_news*>(context);
    std::lock_guard<std::mutex> hold(news->mutex);
    news->reason = why;
    news->fresh = true;
  }
  // The line to show, once, when there is news.
  std::optional<std::string> take() {
    std::lock_guard<std::mutex> hold(mutex);
    if (!fresh) return std::nullopt;
    fresh = false;
    return "no sound (" + reason + "); playing on silently";
  }
};

// One line for a song in a log: where it is in the list, its name, how
// long it plays.
std::string song_log_line(const play_view& v) {
  std::string line = "[" + std::to_string(v.file_number) + "/" + std::to_string(v.file_count) +
                     "] " + v.song->path();
  const std::string& name = v.song->name();
  if (name.find_first_not_of(' ') != std::string::npos) line += ": " + name;
  const playback_plan& plan = v.live.plan;
  line += "  " + (plan.endless
                      ? std::string("for ever")
                      : format_play_time(static_cast<double>(plan.frames) / k_native_frame_rate));
  return line;
}

void report_problem(const play_problem& p) {
  print_error_line("nuvtool play: %s: %s", p.path.c_str(), p.reason.c_str());
}

int status_after(const play_session& session) {
  if (stop_signal() != 0) return 128 + stop_signal();
  return session.problems().empty() ? k_exit_ok : k_exit_failure;
}

// No screen: a status line that follows the song on a terminal, one plain
// line per song otherwise; no keys are read (the program may run in the
// background or under nohup).
int play_unattended(play_session& session, audio_device& audio, no_sound_news& news) {
  const bool on_terminal = ::isatty(STDOUT_FILENO) == 1;
  bool line_open = false;
  const auto end_line = [&] {
    if (line_open) std::fputs("\n", stdout);
    line_open = false;
    std::fflush(stdout);
  };
  session.on_problem = [&](const play_problem& p) {
    end_line();
    report_problem(p);
  };
  play_keys no_keys;
  if (!session.start()) return k_exit_failure;
  audio.start();
  const play_song* shown = nullptr;
  auto next_status = clock_type::now();
  for (;;) {
    if (stop_requested().load()) break;
    if (auto line = news.take()) {
      end_line();
      print_error_line("nuvtool play: %s", line->c_str());
    }
    if (!session.poll()) break;
    const play_view v = view_of(session, no_keys);
    if (v.song != shown) {
      end_line();
      shown = v.song;
      if (!on_terminal) {
        std::printf("%s\n", song_log_line(v).c_str());
        std::fflush(stdout);
      }
      next_status = clock_type::now();
    }
    if (on_terminal && clock_type::now() >= next_status) {
      std::string line = play_screen::status_line(v);
      const int columns = terminal_columns(STDOUT_FILENO);
      // A line that wraps could not be written over in place.
      if (columns > 1 && text_width(line) >= columns) {
        text_grid cut(columns - 1, 1);
        cut.put(0, 0, line, text_style::normal);
        line = cut.row_text(0);
      }
      std::printf("\r%s\033[K", line.c_str());
      std::fflush(stdout);
      line_open = true;
      next_status += k_status_period;
    }
    std::this_thread::sleep_for(50ms);
  }
  end_line();
  return status_after(session);
}

// The screen and the keys.
int play_on_screen(play_session& session, audio_device& audio, no_sound_news& news,
                   curses_terminal& terminal) {
  play_screen screen(terminal.unicode());
  play_keys keys;
  bool help = false;
  std::string message;
  clock_type::time_point message_until{};
  std::string no_sound;
  const auto started = clock_type::now();
  const auto seconds_now = [&] {
    return std::chrono::duration<double>(clock_type::now() - started).count();
  };
  const auto draw = [&](const std::string& loading) {
    play_view v = view_of(session, keys);
    v.loading = loading;
    v.help = help;
    if (!no_sound.empty()) {
      v.message = no_sound;
    } else if (clock_type::now() < message_until) {
      v.message = message;
    }
    terminal.show(screen.draw(v, terminal.width(), terminal.height(), seconds_now()));
  };
  session.on_loading = [&](const std::string& path) {
    if (session.current() == nullptr) draw(path);
  };
  session.on_problem = [&](const play_problem& p) {
    message = "skipped " + escape_control_characters(p.path) + ": " + p.reason;
    message_until = clock_type::now() + k_message_time;
  };
  if (!session.start()) return k_exit_failure;
  draw("");
  // A sound server that hangs holds this up to 2 s; the screen is up by then.
  audio.start();

  auto next_frame = clock_type::now();
  for (;;) {
    if (stop_requested().load()) break;
    if (terminal.suspend_requested()) {
      terminal.suspend();
      continue;
    }
    if (auto line = news.take()) no_sound = *line;
    const auto now = clock_type::now();
    const int wait =
        now >= next_frame
            ? 0
            : static_cast<int>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(next_frame - now).count());
    // Every key typed so far, then one drawing.
    bool quit = false;
    for (key_press key = terminal.read_key(wait); key.kind != key_press::none;
         key = terminal.read_key(0)) {
      if (const play_song* song = session.current()) keys.set_channel_count(song->channel_count());
      const play_command command = keys.press(key);
      if (command.action == play_action::toggle_help) {
        help = !help;
      } else if (command.action == play_action::redraw) {
        terminal.redraw_all();
      } else if (!session.apply(command)) {
        quit = true;
        break;
      }
      if (stop_requested().load() || terminal.suspend_requested()) break;
    }
    if (quit || !session.poll()) break;
    draw("");
    next_frame = std::max(next_frame + k_frame_period, clock_type::now());
  }
  return status_after(session);
}

int run_play(play_cli cli) {
  play_settings settings;
  settings.loops = cli.loops;
  settings.fade_seconds = cli.fade;
  if (!cli.start.empty()) {
    const auto start = parse_play_time(cli.start);
    if (!start)
      return usage_error(
          "play", "--start takes a time such as 90, 1:30 or 1:02:03.5, not '" + cli.start + "'");
    settings.start_seconds = *start;
  }
  if (!(cli.volume >= play_source::k_lowest_db && cli.volume <= play_source::k_highest_db))
    return usage_error("play", "--volume takes a number of dB from -60 to 20");
  settings.volume_db = cli.volume;
  if (cli.shuffle) {
    std::random_device seed;
    std::mt19937_64 shuffler(seed());
    std::shuffle(cli.files.begin(), cli.files.end(), shuffler);
  }

  // A stop signal ends the loop at its next turn; main then ends the
  // process by that signal.
  catch_stop_signals();
  const bool interactive =
      !cli.no_ui && ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;

  play_source source;
  no_sound_news news;
  audio_output_options options;
  options.app_name = "nuvtool";
  options.buffer_frames = k_device_buffer_frames;
  options.report = &no_sound_news::report;
  options.report_context = &news;
  audio_output audio(source, options);
  int status = k_exit_ok;
  {
    play_session session(cli.files, settings, source, audio);
    curses_terminal terminal;
    std::string why;
    if (interactive && terminal.open(&why)) {
      status = play_on_screen(session, audio, news, terminal);
      terminal.close();
      // The screen is gone: what went wrong, where it stays to be read.
      for (const play_problem& p : session.problems()) report_problem(p);
    } else {
      if (interactive)
        print_error_line("nuvtool play: %s; playing without the screen", why.c_str());
      status = play_unattended(session, audio, news);
    }
    audio.stop();
  }
  return status;
}

void add_play(CLI::App& app, int& exit_status) {
  auto cli = std::make_shared<play_cli>();
  CLI::App* sub = app.add_subcommand("play", "Play modules with a screen and keys");
  sub->footer(
      "Keys:\n"
      "  space          pause and resume\n"
      "  Left, Right    seek back or on 5 seconds (exactly: the song as it plays from there)\n"
      "  Up, Down       previous or next order position\n"
      "  n, p           next or previous file (n after the last one ends)\n"
      "  1-9, 0         mute or unmute FM channel 1-9, 10\n"
      "  Shift+1-8      the same for channels 11-18 (! @ # $ % ^ & * on a US keyboard);\n"
      "                 or Tab, which turns the digits to channels 11-18 and back\n"
      "  s, then 1-0    solo that channel (the same again: every channel on); s s: all on\n"
      "  +, -           volume up or down 1 dB\n"
      "  l              loop for ever, or back to the --loops count\n"
      "  ?              every key on the screen\n"
      "  q, Esc         quit; Ctrl-C quits too, Ctrl-Z suspends (fg resumes)\n"
      "\n"
      "The screen shows the file, the song's name, comment and card, the time with a bar that "
      "marks where each pass of the loop begins, the order position, block and line, the "
      "lines around the playing one (note, instrument and effects per track, as many as fit), "
      "a level meter per FM channel and the loop count.\n"
      "Each song plays --loops passes of its loop and then fades out over --fade seconds; a "
      "song that stops by itself ends there. When standard input or output is not a terminal "
      "(nuvtool play *.nuv > log &, nohup) it plays unattended, as with --no-ui: one line per "
      "song, or on a terminal one status line updated in place. Where no audio device opens "
      "it says so once and plays on silently in real time.\n"
      "Exit status: 0, or 1 when a file could not be played, 2 for bad usage; ended by a "
      "signal (Ctrl-C) it ends by that signal.");
  sub->add_option("files", cli->files, "NUV 1.0 module files, played in this order")
      ->required()
      ->type_name("FILE");
  sub->add_option("--loops", cli->loops, "Passes of each song's loop before the fade; 0 for ever")
      ->default_val(2)
      ->type_name("N")
      ->check(whole_number(0, 1000));
  sub->add_option("--fade", cli->fade, "Seconds of fade after the last pass")
      ->default_val(8)
      ->type_name("S")
      ->check(seconds_between(0, 600, false));
  sub->add_flag("--shuffle", cli->shuffle, "Play the files in a random order");
  sub->add_option("--start", cli->start, "Start each song at TIME (90, 1:30, 1:02:03.5)")
      ->type_name("TIME");
  sub->add_option("--volume", cli->volume, "Volume in dB, -60 to 20 (0: as rendered)")
      ->default_val(0)
      ->type_name("DB");
  sub->add_flag("--no-ui", cli->no_ui,
                "No screen and no keys: a status line per song (in place on a terminal)");
  sub->callback([cli, &exit_status] { exit_status = run_play(*cli); });
}

const tool_command_registrar registrar{{"play", add_play}};

}  // namespace

}  // namespace nuv
