/*
 * Puts the media library's publisher and player behind the bridge interfaces the RTMP client uses.
 * Camera and microphone go into a publisher, whose packets are turned into MediaPacket and passed
 * to the sink; received messages take the opposite way into a player. The bridge keeps only the
 * post function and the echo reference, and gives a playback both but an encoder just the former.
 */
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"

#include "media/audio_output.hpp"
#include "media/player.hpp"
#include "media/publisher.hpp"

namespace vexa::platform::qt {

namespace {

class PublisherEncoder final : public MediaEncoder {
 public:
  PublisherEncoder(media::PostToOwner post, MediaBridge::Sink sink) : publisher_(std::move(post)) {
    publisher_.set_packet_handler([sink = std::move(sink)](const media::Packet& p) {
      // The cast keeps the number, so the library's kinds must be numbered like MediaPacket::Kind:
      // 8 audio, 9 video, 18 data.
      sink(MediaPacket{static_cast<MediaPacket::Kind>(p.kind), p.timestamp_ms, p.bytes});
    });
  }
  void set_video_settings(const VideoStreamSettings& settings) override {
    publisher_.set_video_settings(settings);
  }
  void attach_camera(Camera* camera) override { publisher_.attach_camera(camera); }
  void attach_microphone(Microphone* microphone) override {
    publisher_.attach_microphone(microphone);
  }

 private:
  media::Publisher publisher_;
};

class PlayerPlayback final : public MediaPlayback {
 public:
  explicit PlayerPlayback(media::PlayerOptions options) : player_(std::move(options)) {}
  PictureFeed& picture_feed() override { return player_.picture_feed(); }
  void push(const MediaPacket& p) override {
    player_.push(static_cast<media::PacketKind>(p.kind), p.timestamp_ms, p.payload);
  }
  void set_buffer_time(double seconds) override { player_.set_buffer_time_s(seconds); }
  double buffer_length() const override { return player_.buffer_length_s(); }
  double current_fps() const override { return player_.current_fps(); }

 private:
  media::Player player_;
};

}  // namespace

FfmpegMediaBridge::FfmpegMediaBridge(media::PostToOwner post,
                                     std::shared_ptr<media::EchoReference> echo)
    : post_(std::move(post)), echo_(std::move(echo)) {}

std::unique_ptr<MediaEncoder> FfmpegMediaBridge::encoder(Sink sink) {
  return std::make_unique<PublisherEncoder>(post_, std::move(sink));
}

std::unique_ptr<MediaPlayback> FfmpegMediaBridge::playback() {
  media::PlayerOptions options;
  options.post = post_;
  // Every playback gets an audio output of its own, while the echo reference is shared by all
  // playbacks of this bridge.
  options.audio = media::make_default_audio_output();
  options.echo = echo_;
  return std::make_unique<PlayerPlayback>(std::move(options));
}

}  // namespace vexa::platform::qt
