#pragma once
// Where the RTMP client meets the encoders and players: a published stream's devices go to an
// encoder that hands back ready FLV tag bodies, a played stream's messages go to a playback
// that shows pictures and plays sound. Everything on the event thread.

#include <functional>
#include <memory>

#include "platform/capture.hpp"
#include "platform/qt/rtmp/media_packet.hpp"
#include "platform/video_surface.hpp"

namespace vexa::platform::qt {

// The encoders of one published stream. Timestamps of the packets it hands over come from
// one clock for camera and microphone; the stream counts from its first message.
class MediaEncoder {
 public:
  virtual ~MediaEncoder() = default;  // stops encoding
  virtual void set_video_settings(const VideoStreamSettings& settings) = 0;
  virtual void attach_camera(Camera* camera) = 0;  // null detaches
  virtual void attach_microphone(Microphone* microphone) = 0;
};

// Plays one received stream; a picture source for video surfaces.
class MediaPlayback : public PictureSource {
 public:
  virtual void push(const MediaPacket& packet) = 0;  // audio and video messages
  virtual void set_buffer_time(double seconds) = 0;
  virtual double buffer_length() const = 0;
  virtual double current_fps() const = 0;
};

class MediaBridge {
 public:
  using Sink = std::function<void(MediaPacket packet)>;
  virtual ~MediaBridge() = default;
  virtual std::unique_ptr<MediaEncoder> encoder(Sink sink) = 0;
  virtual std::unique_ptr<MediaPlayback> playback() = 0;
};

}  // namespace vexa::platform::qt
