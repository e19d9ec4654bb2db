// Replays every committed fuzz corpus file through its entry point (normal builds, g++).

#include <string>

#include "corpus_replay.hpp"
#include "fuzz_entries.hpp"

namespace {

class Corpus : public ::testing::TestWithParam<rtmp::fuzz::Target> {};

TEST_P(Corpus, EveryFileRunsClean) {
  vexa::fuzz_replay::replay_corpus(
      std::filesystem::path(VEXA_FUZZ_CORPUS) / std::string(GetParam().name), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Corpus, ::testing::ValuesIn(rtmp::fuzz::targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
