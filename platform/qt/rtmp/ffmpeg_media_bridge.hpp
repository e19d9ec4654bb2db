#pragma once
// The media bridge on the media/ library: its Publisher encodes the attached devices, its
// Player decodes, shows and plays received streams.

#include <memory>

#include "media/echo_reference.hpp"
#include "media/owner_thread.hpp"
#include "platform/qt/rtmp/media_bridge.hpp"

namespace vexa::platform::qt {

class FfmpegMediaBridge final : public MediaBridge {
 public:
  // post: to the event thread. echo: what players play is kept there for the echo canceller
  // (null: nobody listens).
  explicit FfmpegMediaBridge(media::PostToOwner post,
                             std::shared_ptr<media::EchoReference> echo = {});
  std::unique_ptr<MediaEncoder> encoder(Sink sink) override;
  std::unique_ptr<MediaPlayback> playback() override;

 private:
  media::PostToOwner post_;
  std::shared_ptr<media::EchoReference> echo_;
};

}  // namespace vexa::platform::qt
