#pragma once
// One video encoder of a published stream: frames in, FLV video tag packets out.
// Rate changes are applied in place where the codec allows (next frame); anything else reopens
// the encoder, whose next frame is a key frame preceded by a fresh sequence header. Either way a
// change is in effect well within one key-frame interval, and the stream goes on.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmpeg_util.hpp"
#include "media/packet.hpp"
#include "media/rate_control.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct VideoEncoderConfig {
  platform::VideoStreamSettings stream;
  int width = 320;
  int height = 240;
  double fps = 15;
  int keyframe_interval = 30;  // frames
  std::int64_t bandwidth_bytes_per_s = 0;
  int quality = default_quality;
  int threads = 0;                       // 0: up to four, as the machine has
  std::string h264_preset = "veryfast";  // x264 speed preset; tuned for zero latency always
  bool operator==(const VideoEncoderConfig&) const = default;
};

// What one codec implementation does; the two live in h264_encoder.cpp and spark_encoder.cpp.
class VideoCodecEncoder {
 public:
  virtual ~VideoCodecEncoder() = default;
  // Applies a new rate plan without reopening; false when the codec cannot.
  virtual bool update_rate(const VideoRatePlan& plan) = 0;
  // Packets for one frame (sequence header first after an open), appended to out.
  virtual bool encode(const AVFrame& frame, std::uint32_t pts_ms, bool force_keyframe,
                      std::vector<Packet>& out) = 0;
};

std::unique_ptr<VideoCodecEncoder> open_h264_encoder(const VideoEncoderConfig& config,
                                                     const VideoRatePlan& plan);
std::unique_ptr<VideoCodecEncoder> open_spark_encoder(const VideoEncoderConfig& config,
                                                      const VideoRatePlan& plan);

class VideoEncoder {
 public:
  // Takes the new configuration; the encoder (re)opens lazily on the next frame.
  void configure(const VideoEncoderConfig& config);
  const VideoEncoderConfig& config() const { return config_; }
  // Encodes one frame of the configured size (other sizes are scaled); false on an encoder
  // failure, after which the next frame reopens it.
  bool encode(const AVFrame& frame, std::uint32_t pts_ms, bool force_keyframe,
              std::vector<Packet>& out);
  int reopen_count() const { return reopen_count_; }
  // Frames left out to hold the bandwidth limit where the codec alone could not.
  std::uint64_t dropped_frames() const { return dropped_frames_; }

 private:
  bool ensure_open();
  const AVFrame* fit_frame(const AVFrame& frame);
  bool over_budget(std::int64_t pts_ms);

  VideoEncoderConfig config_;
  VideoEncoderConfig open_config_;
  VideoRatePlan open_plan_;
  std::unique_ptr<VideoCodecEncoder> codec_;
  bool configured_ = false;
  std::int64_t last_pts_ms_ = -1;
  int reopen_count_ = 0;
  // Bytes the limit still allows: filled at the limit's rate up to one rate buffer, spent by
  // every frame sent. A frame that finds it empty is dropped.
  double budget_bytes_ = 0;
  std::int64_t budget_pts_ms_ = -1;
  bool keyframe_owed_ = false;
  std::uint64_t dropped_frames_ = 0;
  SwsPtr scaler_;
  FramePtr scaled_;
};

}  // namespace vexa::media
