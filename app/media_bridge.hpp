#pragma once
// Where the RTMP client meets media/: an attached camera or microphone is encoded by a
// Publisher of its own, a played stream is decoded and shown by a Player. Every feed stamps its
// packets on the one capture clock (milliseconds), so sound and picture of a stream stay
// together although each has its own publisher.

#include <memory>

#include "media/echo_reference.hpp"
#include "media/owner_thread.hpp"
#include "platform/qt/rtmp/media_bridge.hpp"

namespace vexa::app {

class LibavMediaBridge final : public platform::qt::MediaBridge {
 public:
  LibavMediaBridge(media::PostToOwner post, std::shared_ptr<media::EchoReference> echo)
      : post_(std::move(post)), echo_(std::move(echo)) {}

  std::unique_ptr<platform::qt::MediaFeed> camera_feed(platform::Camera& camera,
                                                       const platform::VideoStreamSettings& settings,
                                                       Sink sink) override;
  std::unique_ptr<platform::qt::MediaFeed> microphone_feed(platform::Microphone& microphone, Sink sink) override;
  std::unique_ptr<platform::qt::MediaPlayback> playback(platform::PictureFeed& pictures) override;

 private:
  media::PostToOwner post_;
  std::shared_ptr<media::EchoReference> echo_;
};

}  // namespace vexa::app
