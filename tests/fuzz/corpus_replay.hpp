#pragma once
// Replays every file of a committed fuzz corpus folder through a fuzz entry point, as the
// corpus replay tests of each fuzz folder do in ordinary builds.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace vexa::fuzz_replay {

inline void replay_corpus(const std::filesystem::path& dir,
                          int (*entry)(std::span<const std::uint8_t>)) {
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (!file.is_regular_file()) continue;
    std::ifstream f(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)),
                                         std::istreambuf_iterator<char>());
    EXPECT_EQ(entry(data), 0) << file.path().filename();
    ++files;
  }
  EXPECT_GT(files, 0u);
}

}  // namespace vexa::fuzz_replay
