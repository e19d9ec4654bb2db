// Replays every committed corpus file through its entry point (normal builds).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "controller_fuzz_entries.hpp"

namespace {

namespace fs = std::filesystem;

class ControllerCorpus : public ::testing::TestWithParam<vexa::fuzz::Target> {};

TEST_P(ControllerCorpus, EveryFileRunsClean) {
  const auto& target = GetParam();
  const fs::path dir = fs::path(VEXA_FUZZ_CORPUS) / std::string(target.name);
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream f(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(target.entry(data), 0) << entry.path().filename();
    ++files;
  }
  EXPECT_GT(files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ControllerCorpus, ::testing::ValuesIn(vexa::fuzz::targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
