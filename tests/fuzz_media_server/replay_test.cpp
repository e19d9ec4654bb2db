// Replays every committed corpus file through its entry point (normal builds).

#include <string>

#include "media_server_fuzz_entries.hpp"
#include "tests/fuzz/corpus_replay.hpp"

namespace {

class MediaServerCorpus : public ::testing::TestWithParam<devserver::fuzz::Target> {};

TEST_P(MediaServerCorpus, EveryFileRunsClean) {
  vexa::fuzz_replay::replay_corpus(
      std::filesystem::path(VEXA_FUZZ_CORPUS) / std::string(GetParam().name), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, MediaServerCorpus, ::testing::ValuesIn(devserver::fuzz::targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
