// Every input that a fuzz target once failed on, and every seed, run again
// through the same entry point: each must pass the target's checks (a
// failure aborts the test, as it stopped the fuzzer).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_entry.h"

namespace nuv {

namespace {

namespace fs = std::filesystem;

struct replay_input {
  std::string target;
  fs::path file;
};

using entry_function = void (*)(const std::uint8_t*, std::size_t);

entry_function entry_of(const std::string& target) {
  if (target == "fuzz_loader") return &fuzz_loader_one;
  if (target == "fuzz_play") return &fuzz_play_one;
  if (target == "fuzz_opl_script") return &fuzz_opl_script_one;
  if (target == "fuzz_vgm_reader") return &fuzz_vgm_reader_one;
  if (target == "fuzz_dro_reader") return &fuzz_dro_reader_one;
  return nullptr;
}

// The files of every target folder under one root, in name order.
std::vector<replay_input> inputs_under(const fs::path& root) {
  std::vector<replay_input> found;
  if (!fs::is_directory(root)) return found;
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      if (file.is_regular_file()) found.push_back({folder.path().filename().string(), file.path()});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const replay_input& a, const replay_input& b) { return a.file < b.file; });
  return found;
}

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string test_name(const testing::TestParamInfo<replay_input>& info) {
  std::string name = info.param.target + "_" + info.param.file.filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class fuzz_finding : public testing::TestWithParam<replay_input> {};
class fuzz_seed : public testing::TestWithParam<replay_input> {};

void replay(const replay_input& input) {
  const entry_function entry = entry_of(input.target);
  ASSERT_NE(entry, nullptr) << "no fuzz target is called " << input.target << " (" << input.file
                            << ")";
  const std::vector<std::uint8_t> bytes = bytes_of(input.file);
  entry(bytes.data(), bytes.size());
}

TEST_P(fuzz_finding, passes_its_target) {
  replay(GetParam());
}
TEST_P(fuzz_seed, passes_its_target) {
  replay(GetParam());
}

INSTANTIATE_TEST_SUITE_P(inputs, fuzz_finding,
                         testing::ValuesIn(inputs_under(NUV_FUZZ_FINDINGS_DIR)), test_name);
INSTANTIATE_TEST_SUITE_P(inputs, fuzz_seed, testing::ValuesIn(inputs_under(NUV_FUZZ_CORPUS_DIR)),
                         test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(fuzz_finding);

// The corpus folders and the targets agree: each folder has its target and
// each target its seeds.
TEST(fuzz_corpus, every_target_has_seeds_and_every_folder_a_target) {
  std::vector<std::string> targets;
  for (const replay_input& input : inputs_under(NUV_FUZZ_CORPUS_DIR)) {
    EXPECT_NE(entry_of(input.target), nullptr) << input.file;
    if (std::find(targets.begin(), targets.end(), input.target) == targets.end())
      targets.push_back(input.target);
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"fuzz_dro_reader", "fuzz_loader", "fuzz_opl_script",
                                               "fuzz_play", "fuzz_vgm_reader"}));
}

}  // namespace

}  // namespace nuv
