// A conversion's keys live exactly as long as its run: a run replaced, stopped or exited
// leaves no key behind that someone who read its command line could still use.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <fstream>

#include "devserver/base/event_log.hpp"
#include "devserver/web/transcoder.hpp"

namespace devserver {
namespace {

class FakeFfmpeg {
 public:
  /// Writes each run's arguments to a file, then stays up for a while (or exits at once).
  explicit FakeFfmpeg(bool stays) {
    const auto base = std::filesystem::temp_directory_path() /
                      ("vexa-fake-ffmpeg-" + std::to_string(::getpid()) + (stays ? "-s" : "-q"));
    program_ = base.string() + ".sh";
    runs_ = base.string() + ".runs";
    std::filesystem::remove(runs_);
    std::ofstream(program_) << "#!/bin/sh\necho \"$*\" >> '" << runs_ << "'\n"
                            << (stays ? "exec sleep 30\n" : "exit 1\n");
    ::chmod(program_.c_str(), 0700);
  }
  ~FakeFfmpeg() {
    std::filesystem::remove(program_);
    std::filesystem::remove(runs_);
  }
  const std::string& program() const { return program_; }

  /// The "key=" values of the runs' command lines, once `count` runs have written theirs.
  std::vector<std::vector<std::string>> keys(std::size_t count) const {
    QElapsedTimer waited;
    waited.start();
    std::vector<std::vector<std::string>> runs;
    while (waited.elapsed() < 10'000) {
      runs.clear();
      std::ifstream in(runs_);
      for (std::string line; std::getline(in, line);) {
        runs.emplace_back();
        for (auto at = line.find("key="); at != std::string::npos; at = line.find("key=", at)) {
          at += 4;
          runs.back().push_back(line.substr(at, line.find_first_of(" &", at) - at));
        }
      }
      if (runs.size() >= count) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return runs;
  }

 private:
  std::string program_;
  std::string runs_;
};

std::string media_address() { return "127.0.0.1:1935"; }

const TranscodeJob job{ConversionKind::transcode, "live", "demo_mp4_flv", "live_receiver",
                       "demo_mp4"};

TEST(TranscoderKeys, EachRunNamesItsOwnKeysForItsOnePlayAndPublishAndTheyEndWithIt) {
  EventLog log([](std::string_view) {});
  media::OneTimeKeys keys;
  FakeFfmpeg ffmpeg(true);
  Transcoder transcoder(ffmpeg.program(), 4, log, media_address, keys);

  ASSERT_EQ(transcoder.start(job), StartOutcome::started);
  ASSERT_EQ(ffmpeg.keys(1).size(), 1u);
  ASSERT_EQ(transcoder.start(job), StartOutcome::restarted);
  const auto runs = ffmpeg.keys(2);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].size(), 2u);
  ASSERT_EQ(runs[1].size(), 2u);
  // The replaced run's keys open nothing any more.
  EXPECT_FALSE(keys.take(runs[0][0], "demo_mp4_flv", media::KeyUse::play));
  EXPECT_FALSE(keys.take(runs[0][1], "demo_mp4", media::KeyUse::publish));
  // The running one's open its one play of the source and its one publish of the target,
  // nothing else, once.
  EXPECT_FALSE(keys.take(runs[1][0], "demo_mp4", media::KeyUse::play));
  EXPECT_FALSE(keys.take(runs[1][0], "demo_mp4_flv", media::KeyUse::publish));
  EXPECT_FALSE(keys.take(runs[1][1], "demo_mp4_flv", media::KeyUse::publish));
  EXPECT_TRUE(keys.take(runs[1][0], "demo_mp4_flv", media::KeyUse::play));
  EXPECT_FALSE(keys.take(runs[1][0], "demo_mp4_flv", media::KeyUse::play));
  EXPECT_EQ(keys.size(), 1u);
  // Stopped before it published: its publish key goes too.
  transcoder.stop_all();
  EXPECT_FALSE(keys.take(runs[1][1], "demo_mp4", media::KeyUse::publish));
  EXPECT_EQ(keys.size(), 0u);
}

TEST(TranscoderKeys, ARunThatExitsBeforeConnectingLeavesNoKey) {
  std::string lines;
  EventLog log([&](std::string_view line) { lines += std::string(line) + "\n"; });
  media::OneTimeKeys keys;
  FakeFfmpeg ffmpeg(false);
  Transcoder transcoder(ffmpeg.program(), 4, log, media_address, keys);
  ASSERT_EQ(transcoder.start(job), StartOutcome::started);
  QElapsedTimer waited;
  waited.start();
  while (transcoder.running() > 0 && waited.elapsed() < 10'000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(transcoder.running(), 0u);
  EXPECT_EQ(ffmpeg.keys(1).size(), 1u) << lines;
  EXPECT_EQ(keys.size(), 0u);
}

}  // namespace
}  // namespace devserver
