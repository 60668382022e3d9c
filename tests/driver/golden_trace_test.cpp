// The sample modules' port traces, made by an independent model of the
// player, must come out of the trace run line for line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test/memory_file.h"
#include "tool/lib/trace_run.h"

namespace nuv {

namespace {
namespace fs = std::filesystem;

const fs::path k_modules_dir = fs::path(NUV_SHARED_DIR) / "modules";

// A file that cannot be opened gives an empty vector, because the stream iterator then starts at
// its end. Binary mode keeps the module bytes free of newline translation.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns an empty string if the file cannot be opened, which the caller's check for an empty
// reference turns into a failure. Reading ends at the first result of zero (end of data) or below
// (error).
std::string read_gzip(const fs::path& path) {
  std::string text;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[1 << 15];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  gzclose(file);
  return text;
}

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Text after the last newline counts as a line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> sample_modules() {
  std::vector<std::string> names;
  // Iterating over a missing directory would throw, so it is checked first and gives an empty
  // list.
  if (!fs::is_directory(k_modules_dir)) return names;
  for (const auto& entry : fs::directory_iterator(k_modules_dir)) {
    if (entry.path().extension() == ".nuv") names.push_back(entry.path().stem().string());
  }
  // Directory order is unspecified; sorting keeps the order of the tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

class golden_trace : public testing::TestWithParam<std::string> {};

TEST_P(golden_trace, matches_the_reference_line_for_line) {
  const fs::path module = k_modules_dir / (GetParam() + ".nuv");
  const fs::path reference = k_modules_dir / (GetParam() + ".trace400.gz");
  ASSERT_TRUE(fs::exists(reference)) << reference;
  const std::vector<std::string> expected = lines_of(read_gzip(reference));
  ASSERT_FALSE(expected.empty());

  memory_file file(read_file(module));
  port_trace_writer trace;
  // The tick count belongs to the references, whose names carry the same 400; change both
  // together.
  ASSERT_TRUE(run_trace(file, 400, trace));
  const std::vector<std::string> actual = lines_of(trace.text());

  // The shared part is compared before the lengths, so a trace that goes wrong early is reported
  // at its first differing line.
  const std::size_t common = std::min(expected.size(), actual.size());
  for (std::size_t i = 0; i < common; ++i) {
    ASSERT_EQ(expected[i], actual[i]) << GetParam() << ": first difference at line " << (i + 1);
  }
  EXPECT_EQ(expected.size(), actual.size()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(sample_modules, golden_trace, testing::ValuesIn(sample_modules()),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                           std::string name = param_info.param;
                           // Test names may hold only letters, digits and underscores. Two modules
                           // whose names differ only in replaced characters, such as a-b and a_b,
                           // would clash.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(golden_trace_set, all_sample_modules_are_present) {
  // The shared folder holds eleven sample modules; a missing folder must not
  // pass silently as zero comparisons.
  EXPECT_EQ(sample_modules().size(), 11u) << k_modules_dir;
}
}  // namespace

}  // namespace nuv
