// Replays every committed corpus file through its entry point (normal builds).

#include <string>

#include "controller_fuzz_entries.hpp"
#include "tests/fuzz/corpus_replay.hpp"

namespace {

class ControllerCorpus : public ::testing::TestWithParam<vexa::fuzz::Target> {};

TEST_P(ControllerCorpus, EveryFileRunsClean) {
  vexa::fuzz_replay::replay_corpus(
      std::filesystem::path(VEXA_FUZZ_CORPUS) / std::string(GetParam().name), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ControllerCorpus, ::testing::ValuesIn(vexa::fuzz::targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
