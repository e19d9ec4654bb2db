#pragma once
// Shared fixtures of the media tests: synthetic frames, FLV files and ffprobe.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/ffmpeg_util.hpp"
#include "media/owner_thread.hpp"
#include "media/packet.hpp"
#include "platform/capture.hpp"

namespace vexa::media::testing {

// The test's own thread plays the event thread: workers post into this queue, the test pumps it.
class OwnerQueue {
 public:
  PostToOwner poster();
  // Runs posted tasks until the time is up.
  void pump_for(int ms);
  // Runs posted tasks until done() holds or the time is up; whether it held.
  bool pump_until(const std::function<bool()>& done, int timeout_ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::filesystem::path path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The synthetic camera's pattern for frame n of a camera started at start_wall_ms.
FramePtr pattern_frame(int width, int height, std::uint32_t frame_number,
                       std::uint64_t wall_clock_ms);

// The pattern with fresh noise over its lower half in every frame: no motion search finds it,
// so every frame costs bytes and a rate limit really binds.
FramePtr busy_frame(int width, int height, std::uint32_t frame_number);

// Sequence headers first, then by timestamp (stable), as a muxer would interleave.
void sort_for_file(std::vector<Packet>& packets);
void write_flv(const std::string& path, std::vector<Packet> packets);

// Runs ffprobe on a file, decoding every frame (nb_read_frames counts the decodable ones); the
// streams array of its JSON report (empty when it failed).
nlohmann::json probe_streams(const std::string& path);
// Every packet ffprobe reads from a file: stream index, pts in ms, size, flags.
nlohmann::json probe_packets(const std::string& path);

std::size_t total_bytes(const std::vector<Packet>& packets, PacketKind kind);

// A codec choice of the settings window, and what ffprobe must read back from a stream sent so.
struct CodecChoice {
  const char* name;
  platform::VideoStreamSettings video;
  int width, height;
  double fps;
  platform::AudioCodec audio;
  int rate_khz_or_quality;  // Nellymoser: the rate; Speex (always 16 kHz): the encode quality
  const char* video_codec;  // as ffprobe names them
  const char* profile;      // "" where the codec has none
  int level;
  const char* audio_codec;
  int sample_rate_hz;
};
void PrintTo(const CodecChoice& c, std::ostream* os);

// "Sorenson", "H264Baseline" at 640 and 1280 wide and "H264Main", with Nellymoser at each of
// its rates and Speex.
const std::vector<CodecChoice>& codec_choices();

// Sets the devices up for the choice: its size and rate, a key frame a second, a fixed quality
// with no bandwidth limit, and no silence cut.
void apply_choice(platform::Camera& camera, platform::Microphone& microphone, const CodecChoice& c);

// Expects ffprobe's streams (with nb_read_frames) to be one video and one mono audio stream of
// the choice; the frames decoded of each.
struct DecodedFrames {
  int video = 0;
  int audio = 0;
};
DecodedFrames expect_read_back(const nlohmann::json& streams, const CodecChoice& c);

}  // namespace vexa::media::testing
