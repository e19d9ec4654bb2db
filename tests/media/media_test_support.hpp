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
FramePtr pattern_frame(int width, int height, std::uint32_t frame_number, std::uint64_t wall_clock_ms);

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

}  // namespace vexa::media::testing
