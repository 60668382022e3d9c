// Every reference vector (register script plus the chip's output) must come
// out of the model byte for byte; a mismatch names the first differing frame
// and output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "opl/opl_script.h"

namespace nuv {

namespace {

// Checks the model against stored vectors, one parameterised test per row of vectors.tsv. The list
// is read before the tests run, and each row's name leads to a script (.txt) and its expected
// samples (.raw). The test parses the script, renders it and compares the result with the raw data
// sample by sample.
const std::string k_vector_dir = std::string(NUV_SHARED_DIR) + "/opl-vectors/";

struct vector_case {
  std::string name;
  std::size_t frames = 0;
};

std::vector<vector_case> read_vector_list() {
  std::vector<vector_case> cases;
  std::ifstream in(k_vector_dir + "vectors.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    vector_case c;
    std::string frames;
    // A row needs two tab-separated fields: shorter or blank rows are skipped and further columns
    // ignored. A count that does not start as a number makes stoul throw.
    if (std::getline(fields, c.name, '\t') && std::getline(fields, frames, '\t')) {
      c.frames = static_cast<std::size_t>(std::stoul(frames));
      cases.push_back(c);
    }
  }
  return cases;
}

// Reads in binary so that no byte is translated. False means the file could not be opened; an
// empty file gives true and an empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

class opl_vector_test : public testing::TestWithParam<vector_case> {};

TEST_P(opl_vector_test, output_matches_reference_bit_for_bit) {
  const vector_case& c = GetParam();
  std::string script_text;
  std::string raw;
  ASSERT_TRUE(read_file(k_vector_dir + c.name + ".txt", script_text)) << c.name;
  ASSERT_TRUE(read_file(k_vector_dir + c.name + ".raw", raw)) << c.name;
  // A frame is two outputs of two bytes. With the sample count checked below as well, the last
  // index read, 2 * i + 1, is frames * 4 - 1, so the loops stay inside raw.
  ASSERT_EQ(raw.size(), c.frames * 4) << "reference raw file size disagrees with vectors.tsv";

  opl_script script;
  opl_script_error error;
  ASSERT_TRUE(parse_opl_script(script_text, script, error))
      << c.name << ".txt:" << error.line << ": " << error.message;
  const std::vector<std::int16_t> ours = render_opl_script(script);
  ASSERT_EQ(ours.size(), c.frames * 2) << "frame count";

  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the other
    // half. Bytes 0B F0 give 0xF00B, which is -4085.
    const auto lo = static_cast<unsigned char>(raw[2 * i]);
    const auto hi = static_cast<unsigned char>(raw[2 * i + 1]);
    const auto expected = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    if (ours[i] != expected) {
      // Samples before i matched, so counting from i gives the total for the whole vector.
      std::size_t bad = 0;
      for (std::size_t j = i; j < ours.size(); ++j) {
        const auto l = static_cast<unsigned char>(raw[2 * j]);
        const auto h = static_cast<unsigned char>(raw[2 * j + 1]);
        bad += ours[j] != static_cast<std::int16_t>(static_cast<std::uint16_t>(l | (h << 8)));
      }
      FAIL() << c.name << ": first difference at frame " << i / 2 << ", output "
             << (i % 2 == 0 ? 'A' : 'B') << ": ours " << ours[i] << ", reference " << expected
             << " (" << bad << " of " << ours.size() << " samples differ)";
    }
  }
}

// GoogleTest accepts only letters, digits and underscores here, so "a-b.1" becomes "a_b_1". Names
// must still differ after this, since duplicates are rejected.
std::string case_name(const testing::TestParamInfo<vector_case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(reference_vectors, opl_vector_test, testing::ValuesIn(read_vector_list()),
                         case_name);

TEST(opl_vector_list, lists_the_public_vectors) {
  // An unreadable list would instantiate no vector tests at all.
  EXPECT_GE(read_vector_list().size(), 72u) << "cannot read " << k_vector_dir << "vectors.tsv";
}

}  // namespace

}  // namespace nuv
