/*
 * Joins the RTMP streams to the encoder and the decoder. On the way out, a camera or microphone is
 * attached to a Publisher, whose packets are restamped on the shared capture clock and passed to
 * the caller's sink. The feed handed back owns that Publisher, so dropping the feed detaches the
 * source. On the way in, packets are pushed into a Player, and its pictures are relayed to the
 * caller's picture feed for as long as the playback object lives.
 */
#include "app/media_bridge.hpp"

#include "media/audio_output.hpp"
#include "media/capture_clock.hpp"
#include "media/player.hpp"
#include "media/publisher.hpp"

namespace vexa::app {

namespace {

class PublisherFeed final : public platform::qt::MediaFeed {
 public:
  explicit PublisherFeed(std::unique_ptr<media::Publisher> publisher) : publisher_(std::move(publisher)) {}
  // The body runs before publisher_ is destroyed, so a source is detached while its publisher
  // still exists. Both are cleared because the class does not know which one was attached.
  ~PublisherFeed() override {
    publisher_->attach_camera(nullptr);
    publisher_->attach_microphone(nullptr);
  }

 private:
  std::unique_ptr<media::Publisher> publisher_;
};

// A publisher's packets count from its own start; the sink wants the shared capture clock.
std::unique_ptr<media::Publisher> publisher_into(const media::PostToOwner& post, platform::qt::MediaBridge::Sink sink) {
  auto publisher = std::make_unique<media::Publisher>(post);
  // Read once per publisher: with the clock at 5,250,000 us the origin is 5250, and a packet the
  // publisher stamps 40 goes out as 5290.
  const auto origin_ms = static_cast<std::uint32_t>(media::capture_clock_us() / 1000);
  publisher->set_packet_handler([sink = std::move(sink), origin_ms](const media::Packet& p) {
    platform::qt::MediaPacket packet;
    // The cast carries the bare number over, so the two enums must give each kind the same value;
    // on_packet casts back the same way.
    packet.kind = static_cast<platform::qt::MediaPacket::Kind>(p.kind);
    packet.timestamp_ms = origin_ms + p.timestamp_ms;  // wraps like the stream's own clock
    packet.payload = p.bytes;
    sink(std::move(packet));
  });
  return publisher;
}

class PlayerPlayback final : public platform::qt::MediaPlayback {
 public:
  PlayerPlayback(const media::PostToOwner& post, std::shared_ptr<media::EchoReference> echo,
                 platform::PictureFeed& pictures)
      : player_(media::PlayerOptions{post, media::make_default_audio_output(), std::move(echo)}) {
    // The played stream's own feed is what its surface shows.
    relay_ = player_.picture_feed().subscribe(
        [&pictures](const std::shared_ptr<const platform::Picture>& picture) { pictures.publish(picture); });
  }
  void on_packet(const platform::qt::MediaPacket& packet) override {
    player_.push(static_cast<media::PacketKind>(packet.kind), packet.timestamp_ms, packet.payload);
  }

 private:
  media::Player player_;
  // Declared after player_ and so destroyed first: the relay ends before the feed it listens to.
  // It holds the caller's picture feed by reference, so that feed must outlive this object.
  platform::PictureFeed::Subscription relay_;
};

}  // namespace

std::unique_ptr<platform::qt::MediaFeed> LibavMediaBridge::camera_feed(platform::Camera& camera,
                                                                       const platform::VideoStreamSettings& settings,
                                                                       Sink sink) {
  auto publisher = publisher_into(post_, std::move(sink));
  publisher->set_video_settings(settings);
  publisher->attach_camera(&camera);
  return std::make_unique<PublisherFeed>(std::move(publisher));
}

std::unique_ptr<platform::qt::MediaFeed> LibavMediaBridge::microphone_feed(platform::Microphone& microphone,
                                                                           Sink sink) {
  auto publisher = publisher_into(post_, std::move(sink));
  publisher->attach_microphone(&microphone);
  return std::make_unique<PublisherFeed>(std::move(publisher));
}

std::unique_ptr<platform::qt::MediaPlayback> LibavMediaBridge::playback(platform::PictureFeed& pictures) {
  return std::make_unique<PlayerPlayback>(post_, echo_, pictures);
}

}  // namespace vexa::app
