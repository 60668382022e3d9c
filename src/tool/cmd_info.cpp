// nuvtool info: what a module holds (name, comment, card, tracks and their
// stereo split, tempo, instruments, order list, blocks, effects) and how
// long it plays, as text or as JSON for scripts.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/music_driver.h"
#include "engine/song_length.h"
#include "song/text_encoding.h"
#include "tool/lib/json_listing.h"
#include "tool/lib/length_json.h"
#include "tool/lib/length_text.h"
#include "tool/lib/loaded_module.h"
#include "tool/lib/song_facts.h"
#include "tool/tool_command.h"

namespace nuv {

namespace {

// Loads each module named on the command line, finds its length from the loaded bytes, and hands
// both to module_json or print_text. The registrar at the end makes the subcommand known; parsing
// fills the options and then calls run, which takes the files in order. Text goes out module by
// module, while JSON entries are gathered and written once after the last file. A file that cannot
// be loaded does not stop the others, but it decides the exit status. Both forms take the stereo
// split from summarize_routing.
struct info_options {
  std::vector<std::string> files;
  bool json = false;
};

// 0-3, 5, 7-9
std::string format_ranges(const std::vector<int>& numbers) {
  // Joins neighbours only when the next number is exactly one higher, so the input has to be
  // ascending and free of repeats: 3, 3, 4 would give "3, 3-4".
  std::string out;
  // The loop head has no step because each turn consumes a whole run. With 0, 1, 2, 3, 5 the first
  // turn ends at j = 3, writes "0-3" and goes on at index 4.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(numbers[i]);
    if (j > i) out += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  // Empty input still gives a word, so a line with tracks on one side only reads "left: 0-8,
  // right: none".
  return out.empty() ? "none" : out;
}

// Track numbers from 0, one list per output side. They are filled in track order, which gives
// format_ranges the ascending input it needs.
struct routing_summary {
  std::vector<int> left, right, both, unplayed;
};

routing_summary summarize_routing(const song& s) {
  routing_summary r;
  const auto routes = route_tracks(s);
  // last_track is the number of the last track, not a count, hence <=. The second bound ends the
  // walk after track 17 whatever last_track says.
  for (int t = 0; t <= static_cast<int>(s.last_track) && t < 18; ++t) {
    switch (routes[static_cast<std::size_t>(t)].side) {
      case output_side::left:
        r.left.push_back(t);
        break;
      case output_side::right:
        r.right.push_back(t);
        break;
      case output_side::both:
        r.both.push_back(t);
        break;
      case output_side::not_played:
        r.unplayed.push_back(t);
        break;
    }
  }
  return r;
}

// Needs a module that load_module has accepted, since the_song is dereferenced at once.
nlohmann::json module_json(const loaded_module& m, const song_length& length) {
  const song& s = *m.the_song;
  nlohmann::json j;
  j["file"] = m.path;
  // JSON strings have to be UTF-8, while the song's texts are in code page 437, so names and
  // comment lines are converted on the way in.
  j["name"] = cp437_to_utf8(s.name);
  nlohmann::json comment = nlohmann::json::array();
  for (const std::string& line : comment_lines_of(s)) {
    // Blank lines are left out, so an index in this array is not the line's number in the song's
    // comment.
    if (!line.empty()) comment.push_back(cp437_to_utf8(line));
  }
  j["comment"] = comment;
  j["card_type"] = s.card_type;
  j["card"] = describe_card_type(s.card_type);
  j["tracks"] = s.last_track + 1;
  j["last_left_track"] = s.last_left_track;
  const routing_summary r = summarize_routing(s);
  j["stereo"] = {
      {"left", r.left}, {"right", r.right}, {"both", r.both}, {"not_played", r.unplayed}};
  nlohmann::json channels = nlohmann::json::array();
  const auto routes = route_tracks(s);
  for (int t = 0; t <= static_cast<int>(s.last_track) && t < 18; ++t) {
    const int c = routes[static_cast<std::size_t>(t)].channel;
    // A negative channel means the track has none. It becomes null rather than being skipped, so
    // that the array index stays the track number.
    channels.push_back(c < 0 ? nlohmann::json(nullptr) : nlohmann::json(c));
  }
  j["track_channels"] = channels;
  j["tempo"] = s.tempo;
  j["speed"] = s.speed;
  // Computed by the driver's own function, so the figure shown cannot drift from the driver's
  // arithmetic.
  j["timer_divisor"] = music_driver::compute_timer_setting(s.tempo);
  j["ticks_per_second"] = ticks_per_second_for_tempo(s.tempo);
  j["bd_value"] = s.bd_value;

  nlohmann::json instruments = nlohmann::json::array();
  // Instruments are numbered from 1, so slot 0 is passed over. The second bound keeps the index
  // inside the slot table.
  for (unsigned i = 1; i <= s.last_instrument && i < song::k_instrument_slots; ++i) {
    const instrument& in = *s.instruments[i];
    instruments.push_back({{"number", i},
                           {"name", cp437_to_utf8(in.name)},
                           {"registers",
                            {{"mod_20", in.mod_20},
                             {"mod_40", in.mod_40},
                             {"mod_60", in.mod_60},
                             {"mod_80", in.mod_80},
                             {"mod_e0", in.mod_e0},
                             {"car_20", in.car_20},
                             {"car_40", in.car_40},
                             {"car_60", in.car_60},
                             {"car_80", in.car_80},
                             {"car_e0", in.car_e0},
                             {"c0", in.c0}}}});
  }
  j["instruments"] = instruments;
  nlohmann::json order = nlohmann::json::array();
  for (unsigned p = 0; p <= s.last_position && p < song::k_max_positions; ++p)
    order.push_back(s.positions[p]);
  j["order"] = order;
  nlohmann::json blocks = nlohmann::json::array();
  for (unsigned b = 0; b <= s.last_block && b < song::k_max_blocks; ++b) {
    const block& blk = *s.blocks[b];
    int with_data = 0;
    // A track without data in this block has a null pointer, and each comparison adds 0 or 1:
    // pointers on 3 of 9 tracks give 3. Tracks beyond last_track are not counted.
    for (unsigned t = 0; t <= s.last_track && t < song::k_max_tracks; ++t)
      with_data += blk.tracks[t] != nullptr;
    blocks.push_back(
        {{"number", b}, {"lines", blk.last_line + 1}, {"tracks_with_data", with_data}});
  }
  j["blocks"] = blocks;
  nlohmann::json effects = nlohmann::json::array();
  for (const effect_use& e : effects_used(s)) {
    nlohmann::json entry = {{"effect", e.effect},
                            {"name", describe_effect(e.effect, e.parameter_kind)},
                            {"uses", e.uses}};
    effects.push_back(entry);
  }
  j["effects"] = effects;

  nlohmann::json len;
  // The length gets an object of its own here, whereas nuvtool length puts the same keys beside
  // "file".
  put_length_json(len, length);
  j["length"] = len;
  return j;
}

// On a terminal the file name shows its control characters escaped;
// elsewhere (a pipe, a file) it is written as it is. The song's own texts
// need nothing: their control codes become the glyphs of code page 437.
void print_text(const loaded_module& m, const song_length& length, bool on_terminal) {
  const song& s = *m.the_song;
  std::string out;
  // Pads the label to 13 characters so that the values line up. The longest labels, such as
  // "instruments:", have 12 and keep one space; a longer one would run into its value.
  auto field = [&](const char* label, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "%-13s", label);
    out += head + value + "\n";
  };
  field("file:", on_terminal ? escape_control_characters(m.path) : m.path);
  field("name:", cp437_to_utf8(s.name));
  // Cleared only once a line has been printed, so blank lines at the top do not use up the label.
  // Later lines get an empty label and line up below the first.
  bool first_comment = true;
  for (const std::string& line : comment_lines_of(s)) {
    if (line.empty()) continue;
    field(first_comment ? "comment:" : "", cp437_to_utf8(line));
    first_comment = false;
  }
  field("card:", "type " + std::to_string(s.card_type) + ", " + describe_card_type(s.card_type));
  const routing_summary r = summarize_routing(s);
  std::string tracks = std::to_string(s.last_track + 1);
  if (!r.both.empty()) tracks += "; mono: " + format_ranges(r.both);
  // Both sides are named as soon as one has tracks, the empty one as "none".
  if (!r.left.empty() || !r.right.empty())
    tracks += "; left: " + format_ranges(r.left) + ", right: " + format_ranges(r.right);
  if (!r.unplayed.empty()) tracks += "; not played: " + format_ranges(r.unplayed);
  // The split point matters only where there are two sides to split.
  if (s.card_type == 2 || s.card_type == 3)
    tracks += " (last left track " + std::to_string(s.last_left_track) + ")";
  field("tracks:", tracks);
  char tempo[96];
  std::snprintf(tempo, sizeof tempo, "%u (timer divisor %u, %.2f ticks per second)",
                static_cast<unsigned>(s.tempo),
                static_cast<unsigned>(music_driver::compute_timer_setting(s.tempo)),
                ticks_per_second_for_tempo(s.tempo));
  field("tempo:", tempo);
  field("speed:", std::to_string(s.speed) + " ticks per line");
  char bd[16];
  std::snprintf(bd, sizeof bd, "0x%02X", static_cast<unsigned>(s.bd_value));
  field("register BD:", bd);
  field("length:", describe_length(length));
  // No 1 is added here, unlike for tracks, positions and blocks: numbering from 1 makes the last
  // number the count.
  field("instruments:", std::to_string(s.last_instrument));
  for (unsigned i = 1; i <= s.last_instrument && i < song::k_instrument_slots; ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "  %2u  ", i);
    out += line + cp437_to_utf8(s.instruments[i]->name) + "\n";
  }
  std::string order;
  for (unsigned p = 0; p <= s.last_position && p < song::k_max_positions; ++p) {
    if (p > 0) order += ' ';
    order += std::to_string(s.positions[p]);
  }
  field("order:", order + " (" + std::to_string(s.last_position + 1) +
                      (s.last_position == 0 ? " position)" : " positions)"));
  field("blocks:", std::to_string(s.last_block + 1));
  for (unsigned b = 0; b <= s.last_block && b < song::k_max_blocks; ++b) {
    char line[48];
    std::snprintf(line, sizeof line, "  %2u  %u lines\n", b,
                  static_cast<unsigned>(s.blocks[b]->last_line) + 1);
    out += line;
  }
  // Effects that act by name with their counts; the numbers without an
  // action (which playback ignores) as one list.
  std::string effects;
  std::vector<int> ignored;
  for (const effect_use& e : effects_used(s)) {
    // The test is on the wording describe_effect returns, so changing that text there would move
    // these effects into the named list.
    if (describe_effect(e.effect, e.parameter_kind) == "no action") {
      // One effect number can come up with several parameter kinds. Comparing with the last entry
      // drops repeats that follow each other: 12, 12, 13 is stored as 12, 13 and printed "12-13".
      if (ignored.empty() || ignored.back() != e.effect) ignored.push_back(e.effect);
      continue;
    }
    if (!effects.empty()) effects += ", ";
    effects += std::to_string(e.effect) + " " + describe_effect(e.effect, e.parameter_kind) + " (" +
               std::to_string(e.uses) + ")";
  }
  if (!ignored.empty()) {
    if (!effects.empty()) effects += "; ";
    effects += "without action: " + format_ranges(ignored);
  }
  field("effects:", effects.empty() ? "none" : effects);
  std::fputs(out.c_str(), stdout);
}

int run(const info_options& options) {
  // Checked before any module is loaded, so a usage error leaves standard output empty.
  if (const auto problem = standard_input_problem(options.files)) {
    print_error_line("nuvtool info: %s", problem->c_str());
    return k_exit_usage;
  }
  int status = k_exit_ok;
  nlohmann::json all = nlohmann::json::array();
  const bool on_terminal = ::isatty(STDOUT_FILENO) == 1;
  bool first = true;
  for (const std::string& path : options.files) {
    loaded_module m;
    std::string error;
    if (!load_module(path, m, &error)) {
      print_error_line("nuvtool info: %s: %s", shown_module_name(path).c_str(), error.c_str());
      // A failed file still gets its entry, so the JSON has one entry per file, in command line
      // order.
      if (options.json) all.push_back({{"file", path}, {"error", error}});
      status = k_exit_failure;
      continue;
    }
    const song_length length = find_song_length(m.bytes);
    if (options.json) {
      all.push_back(module_json(m, length));
    } else {
      // The blank line goes between modules only. As first is cleared after a successful print, a
      // failed first file does not leave a blank line on top.
      if (!first) std::fputs("\n", stdout);
      print_text(m, length, on_terminal);
    }
    first = false;
  }
  if (options.json) std::fputs(json_listing(options.files.size(), all).c_str(), stdout);
  // Output that could not be finished gives failure even when every module loaded.
  return finish_standard_output() ? status : k_exit_failure;
}

void add_info(CLI::App& app, int& exit_status) {
  // Shared because the options must outlive this function: parsing writes into them after it has
  // returned, and the callback's copy of the pointer keeps them alive.
  auto options = std::make_shared<info_options>();
  CLI::App* sub = app.add_subcommand("info", "Show what modules hold and how long they play");
  sub->footer(
      "Shows each module's name, comment, card type, tracks and their stereo split, tempo, speed, "
      "instruments, order list, blocks, the effects it uses, and its length: the time to the end "
      "of the first pass and where it loops (ticks follow tempo changes), or that it stops; and, "
      "where it is elsewhere, the exact repeat: where the player's whole state comes round (see "
      "nuvtool length --help).\n"
      "Tracks and FM channels are numbered from 0.");
  sub->add_option("files", options->files, "NUV 1.0 module files ('-' for standard input)")
      ->type_name("FILE")
      ->required();
  sub->add_flag("--json", options->json,
                "Print JSON: one object for one file, an array for several (a file that cannot be "
                "read gives an object with \"file\" and \"error\")");
  // exit_status is captured by reference, so the caller's variable has to live until parsing is
  // over.
  sub->callback([options, &exit_status] { exit_status = run(*options); });
}

// Constructing this object during static initialization is what registers the command; nothing
// else here refers to add_info.
const tool_command_registrar registrar{{"info", add_info}};

}  // namespace

}  // namespace nuv
