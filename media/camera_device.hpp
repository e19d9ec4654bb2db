#pragma once
// A camera of the capture service: captures on its own thread while something watches it (a
// preview) or encodes it (a publisher), and hands frames to those consumers.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/capture_clock.hpp"
#include "media/capture_worker.hpp"
#include "media/ffmpeg_util.hpp"
#include "media/owner_thread.hpp"
#include "media/video_backend.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct CapturedFrame {
  SharedFrame frame;  // YUV 4:2:0, read-only
  std::int64_t capture_us = 0;
  std::uint32_t frame_number = 0;
};

// Receives every captured frame on the capture thread; must return quickly.
class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  virtual void on_video_frame(const CapturedFrame& frame) = 0;
};

// What an encoder of this camera follows, read on its own thread.
struct CameraEncodeSettings {
  std::int64_t bandwidth_bytes_per_s = 0;
  int quality = 0;
  int keyframe_interval = 15;
  double fps = 15;
};

class CameraDevice final : public platform::Camera {
 public:
  CameraDevice(std::string name, std::unique_ptr<VideoBackend> backend, PostToOwner post);
  ~CameraDevice() override;

  std::string name() const override { return name_; }
  platform::PermissionStatus permission_status() const override;
  void request_permission(platform::PermissionAnswer on_answer) override;

  void set_mode(const platform::CaptureMode& mode) override;
  platform::CaptureMode mode() const override;
  double current_fps() const override;
  void set_quality(std::int64_t bandwidth_bytes_per_s, int quality) override;
  std::int64_t bandwidth_bytes_per_s() const override;
  int quality() const override;
  void set_key_frame_interval(int frames) override;
  int key_frame_interval() const override;

  platform::PictureFeed& picture_feed() override { return feed_; }

  // Owner thread. Capturing runs while there is a sink or a preview subscriber.
  void add_sink(std::shared_ptr<VideoFrameSink> sink);
  void remove_sink(const VideoFrameSink* sink);
  CameraEncodeSettings encode_settings() const;  // any thread
  bool capturing() const { return worker_.running(); }

 private:
  struct Alive {
    CameraDevice* camera;
  };

  void update_running();
  void capture_loop();
  void deliver_preview(const RawVideoFrame& raw);
  void note_frame_time(std::int64_t capture_us);

  const std::string name_;
  const std::unique_ptr<VideoBackend> backend_;
  const PostToOwner post_;
  std::shared_ptr<Alive> alive_;
  platform::PictureFeed feed_;

  mutable std::mutex mutex_;  // guards everything below up to the thread
  platform::CaptureMode wanted_mode_;
  std::optional<platform::CaptureMode> actual_mode_;
  bool mode_dirty_ = true;
  std::int64_t bandwidth_bytes_per_s_ = 16384;
  int quality_ = 0;
  int keyframe_interval_ = 15;
  std::deque<std::int64_t> frame_times_us_;
  SinkList<VideoFrameSink> sinks_;

  std::atomic<bool> preview_wanted_{false};
  std::atomic<int> previews_in_flight_{0};
  SwsPtr preview_scaler_;  // capture thread only
  CaptureThread worker_;   // last: stopped before the rest goes
};

}  // namespace vexa::media
