// fuzz_opl_script: the register script parser on any text. A rejected script
// names a line that exists and says what is wrong; an accepted one prints
// back (in the script's own form) to text that parses to the same steps, and
// runs on a chip from power-on with its frame counts cut to a few frames.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_entry.h"
#include "opl/opl_script.h"

namespace nuv {

namespace {

// Frames produced per input at most; each `s` line gives a few of them.
constexpr std::uint64_t k_frames_per_step = 8;
constexpr std::uint64_t k_frames_per_input = 2048;

std::string print_script(const opl_script& script) {
  std::string text;
  char line[48];
  for (const opl_script_step& step : script.steps) {
    if (step.what == opl_script_step::kind::write) {
      std::snprintf(line, sizeof line, "w %03x %02x\n", step.reg, step.value);
    } else {
      std::snprintf(line, sizeof line, "s %" PRIu64 "\n", step.frames);
    }
    text += line;
  }
  return text;
}

bool same_steps(const opl_script& a, const opl_script& b) {
  if (a.steps.size() != b.steps.size() || a.total_frames != b.total_frames) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    const opl_script_step& x = a.steps[i];
    const opl_script_step& y = b.steps[i];
    if (x.what != y.what || x.reg != y.reg || x.value != y.value || x.frames != y.frames)
      return false;
  }
  return true;
}

}  // namespace

void fuzz_opl_script_one(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  opl_script script;
  opl_script_error error;
  if (!parse_opl_script(text, script, error)) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(error.line >= 1 && error.line <= lines);
    FUZZ_CHECK(!error.message.empty());
    return;
  }

  std::uint64_t frames = 0;
  opl_script short_script;
  std::uint64_t short_frames = 0;
  for (const opl_script_step& step : script.steps) {
    if (step.what == opl_script_step::kind::write) {
      FUZZ_CHECK(step.reg <= 0x1FF);
      short_script.steps.push_back(step);
      continue;
    }
    FUZZ_CHECK(step.frames <= k_opl_script_max_frames);
    frames += step.frames;
    if (short_frames >= k_frames_per_input) continue;
    opl_script_step cut = step;
    cut.frames = step.frames < k_frames_per_step ? step.frames : k_frames_per_step;
    short_frames += cut.frames;
    short_script.total_frames += cut.frames;
    short_script.steps.push_back(cut);
  }
  FUZZ_CHECK(frames == script.total_frames);
  FUZZ_CHECK(frames <= k_opl_script_max_frames);

  opl_script again;
  opl_script_error again_error;
  FUZZ_CHECK(parse_opl_script(print_script(script), again, again_error));
  FUZZ_CHECK(same_steps(script, again));

  opl3 chip;
  std::uint64_t produced = 0;
  const bool finished =
      run_opl_script(short_script, chip, [&produced](const std::int16_t* out, std::size_t count) {
        volatile std::int32_t sum = 0;
        for (std::size_t i = 0; i < count * 2; ++i) sum = sum + out[i];
        produced += count;
        return true;
      });
  FUZZ_CHECK(finished);
  FUZZ_CHECK(produced == short_script.total_frames);
}

}  // namespace nuv
