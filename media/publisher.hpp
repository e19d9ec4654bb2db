#pragma once
// The media side of a published stream: encodes the attached camera and microphone on worker
// threads and hands FLV tag packets to the owner thread, stamped from one capture clock.
// Camera settings (quality, bandwidth, frame rate, key-frame interval) are followed while it
// runs; a re-attached camera starts again with its sequence header and a key frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "media/owner_thread.hpp"
#include "media/packet.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct PublisherStats {
  std::uint64_t video_frames = 0;          // frames encoded and handed over
  std::uint64_t video_frames_dropped = 0;  // the encoder fell behind the camera, or a limit held
  std::uint64_t audio_packets = 0;
};

class Publisher final : public PacketSource {
 public:
  explicit Publisher(PostToOwner post);
  ~Publisher() override;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  void set_packet_handler(PacketHandler handler) override;

  // Owner thread. Takes effect from the next frame (a new codec starts with a key frame).
  void set_video_settings(const platform::VideoStreamSettings& settings);
  // Null detaches; from then on nothing of that device is handed over, not even what was encoded
  // already. Devices that do not come from the media capture service are ignored.
  void attach_camera(platform::Camera* camera);
  void attach_microphone(platform::Microphone* microphone);
  platform::Camera* camera() const { return camera_; }
  platform::Microphone* microphone() const { return microphone_; }

  PublisherStats stats() const;

 private:
  class VideoPipeline;
  class AudioPipeline;
  struct Shared;

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<VideoPipeline> video_;
  std::shared_ptr<AudioPipeline> audio_;
  platform::VideoStreamSettings settings_;
  platform::Camera* camera_ = nullptr;
  platform::Microphone* microphone_ = nullptr;
};

}  // namespace vexa::media
