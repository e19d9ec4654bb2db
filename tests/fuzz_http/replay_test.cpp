// Replays every committed corpus file through its entry point (normal builds).

#include <string>

#include "http_fuzz_entries.hpp"
#include "tests/fuzz/corpus_replay.hpp"

namespace {

class HttpCorpus : public ::testing::TestWithParam<devserver::fuzz::Target> {};

TEST_P(HttpCorpus, EveryFileRunsClean) {
  vexa::fuzz_replay::replay_corpus(
      std::filesystem::path(VEXA_FUZZ_CORPUS) / std::string(GetParam().name), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, HttpCorpus, ::testing::ValuesIn(devserver::fuzz::targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
