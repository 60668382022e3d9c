// Parser of chip register scripts; every malformed line is reported with its
// number, nothing in the input can make it fail otherwise.
#include "opl/opl_script.h"

#include <charconv>

namespace nuv {

namespace {

// Turns register script text into a list of steps and plays such a list on a fresh chip. The text
// is cut into lines, each line into fields that are consumed from the front, and each command
// becomes one step appended to the script. An error message travels back as a string, empty
// meaning success, and the first one ends the parse with its line number. Carriage returns count
// as blanks, so CRLF text parses too.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits off the next whitespace-separated field of line.
std::string_view next_field(std::string_view& line) {
  // On a blank rest of line, start and end both reach line.size(), so the field is empty; callers
  // read that as "no more fields".
  std::size_t start = 0;
  while (start < line.size() && is_space(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !is_space(line[end])) ++end;
  const std::string_view field = line.substr(start, end - start);
  line.remove_prefix(end);
  return field;
}

// Succeeds only if the whole field is digits of the base: from_chars takes no plus sign or 0x
// prefix for an unsigned value, and reports overflow. On failure value is left untouched.
bool parse_number(std::string_view field, int base, std::uint64_t limit, std::uint64_t& value) {
  if (field.empty() || field.size() > 20) return false;
  std::uint64_t parsed = 0;
  const char* first = field.data();
  const char* last = field.data() + field.size();
  const auto result = std::from_chars(first, last, parsed, base);
  if (result.ec != std::errc{} || result.ptr != last || parsed > limit) return false;
  value = parsed;
  return true;
}

std::string quoted(std::string_view field) {
  std::string out = "'";
  for (const char c : field.substr(0, 40)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  if (field.size() > 40) out += "...";
  out += "'";
  return out;
}

// Parses one line (comment and blank lines add nothing). Returns an empty
// string on success, otherwise what is wrong.
std::string parse_line(std::string_view line, opl_script& script) {
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  const std::string_view command = next_field(line);
  if (command.empty()) return {};
  opl_script_step step;
  if (command == "w") {
    const std::string_view reg = next_field(line);
    const std::string_view value = next_field(line);
    if (reg.empty() || value.empty()) return "'w' needs a register and a value: w RRR VV";
    std::uint64_t r = 0;
    std::uint64_t v = 0;
    // The length test also refuses zero-padded numbers such as 0020, which the range limit alone
    // would accept.
    if (!parse_number(reg, 16, 0x1FF, r) || reg.size() > 3) {
      return "bad register " + quoted(reg) + " (hex 000-1FF)";
    }
    if (!parse_number(value, 16, 0xFF, v) || value.size() > 2) {
      return "bad value " + quoted(value) + " (hex 00-FF)";
    }
    step.what = opl_script_step::kind::write;
    step.reg = static_cast<std::uint16_t>(r);
    step.value = static_cast<std::uint8_t>(v);
  } else if (command == "s") {
    const std::string_view count = next_field(line);
    if (count.empty()) return "'s' needs a frame count: s N";
    std::uint64_t n = 0;
    if (!parse_number(count, 10, k_opl_script_max_frames, n)) {
      return "bad frame count " + quoted(count) + " (decimal 0-" +
             std::to_string(k_opl_script_max_frames) + ")";
    }
    // Subtracting keeps the test free of overflow, as total_frames never exceeds the maximum. With
    // 4299999000 frames already counted, s 1000 passes and s 1001 fails.
    if (n > k_opl_script_max_frames - script.total_frames) {
      return "frame count takes the script past " + std::to_string(k_opl_script_max_frames) +
             " frames in all (a day of output)";
    }
    step.what = opl_script_step::kind::frames;
    step.frames = n;
    script.total_frames += n;
  } else {
    return "unknown command " + quoted(command) + " (expected 'w', 's' or '#')";
  }
  if (!next_field(line).empty()) return "unexpected text after the command";
  script.steps.push_back(step);
  return {};
}

}  // namespace

bool parse_opl_script(std::string_view text, opl_script& script, opl_script_error& error) {
  script = opl_script{};
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final newline the last line takes all the remaining text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Tested before comments are cut, so a NUL inside a comment is an error too.
    if (line.find('\0') != std::string_view::npos) {
      error = {line_number, "line contains a NUL byte (not a text file?)"};
      return false;
    }
    std::string message = parse_line(line, script);
    if (!message.empty()) {
      error = {line_number, std::move(message)};
      return false;
    }
  }
  return true;
}

std::vector<std::int16_t> render_opl_script(const opl_script& script) {
  std::vector<std::int16_t> out;
  // Two samples per frame, reserved up front so the inserts below need not reallocate.
  out.reserve(static_cast<std::size_t>(script.total_frames) * 2);
  opl3 chip;
  run_opl_script(script, chip, [&out](const std::int16_t* frames, std::size_t count) {
    out.insert(out.end(), frames, frames + count * 2);
    return true;
  });
  return out;
}

}  // namespace nuv
