#pragma once
// Where the RTMP client meets the encoders and players: an attached camera or microphone
// becomes a feed of ready FLV tag bodies, a played stream's messages go to a playback that
// shows pictures (and plays sound). Everything on the event thread.

#include <functional>
#include <memory>

#include "platform/capture.hpp"
#include "platform/qt/rtmp/media_packet.hpp"
#include "platform/video_surface.hpp"

namespace vexa::platform::qt {

// Stops when destroyed.
class MediaFeed {
 public:
  virtual ~MediaFeed() = default;
};

class MediaPlayback {
 public:
  virtual ~MediaPlayback() = default;
  virtual void on_packet(const MediaPacket& packet) = 0;
};

class MediaBridge {
 public:
  // Timestamps in milliseconds on one clock shared by cameras and microphones; the stream
  // counts from its first message.
  using Sink = std::function<void(MediaPacket packet)>;
  virtual ~MediaBridge() = default;
  virtual std::unique_ptr<MediaFeed> camera_feed(Camera& camera, const VideoStreamSettings& settings,
                                                 Sink sink) = 0;
  virtual std::unique_ptr<MediaFeed> microphone_feed(Microphone& microphone, Sink sink) = 0;
  virtual std::unique_ptr<MediaPlayback> playback(PictureFeed& pictures) = 0;
};

}  // namespace vexa::platform::qt
