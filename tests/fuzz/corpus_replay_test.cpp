// Replays fuzz/corpus/<harness>/ through each harness: the inputs that once crashed a reader, and the
// seeds, must all go through in the normal build and under the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/harnesses.h"

namespace {

namespace fs = std::filesystem;

class CorpusReplay : public ::testing::TestWithParam<fuzz::HarnessEntry> {};

TEST_P(CorpusReplay, EveryInputGoesThrough) {
  const fs::path folder = fs::path(TARN_SOURCE_DIR) / "fuzz" / "corpus" / GetParam().name;
  std::vector<fs::path> inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << folder;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << input;
  }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay, ::testing::ValuesIn(fuzz::kHarnesses),
                         [](const ::testing::TestParamInfo<fuzz::HarnessEntry>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
