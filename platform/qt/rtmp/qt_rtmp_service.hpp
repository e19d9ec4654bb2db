#pragma once
// The RTMP client on Qt: the rtmp/ engine over QTcpSocket (rtmp, rtmpe), QSslSocket (rtmps) and
// HTTP (rtmpt).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/qt/rtmp/media_bridge.hpp"
#include "platform/qt/rtmp/media_packet.hpp"
#include "platform/qt/rtmp/publish_tap.hpp"
#include "platform/rtmp.hpp"
#include "platform/timers.hpp"

namespace vexa::platform::qt {

class QtRtmpService final : public RtmpService {
 public:
  // events: where callbacks are posted (null: Qt's own event queue). media: encoders and
  // players (null: attached devices send nothing, played streams show no picture).
  explicit QtRtmpService(EventQueue* events = nullptr, MediaBridge* media = nullptr);
  ~QtRtmpService() override;
  std::unique_ptr<RtmpConnection> create_connection() override;

  // Tests shorten the connect timeout (RtmpConnection::connect_timeout_ms by default).
  void set_connect_timeout_ms(int ms) { connect_timeout_ms_ = ms; }
  // Every published stream of connections created from now on shows what it queues to tap
  // (null: to nobody). The tap outlives those connections.
  void set_publish_tap(PublishTap* tap) { tap_ = tap; }

 private:
  EventQueue* events_;
  MediaBridge* media_;
  PublishTap* tap_ = nullptr;
  int connect_timeout_ms_ = RtmpConnection::connect_timeout_ms;
};

// The published streams of QtRtmpService also take ready-made messages (tools, tests).
class QtPublishedStream : public PublishedStream {
 public:
  // Queues one message as it is (no timestamp rebasing, the discard rule applies).
  virtual void send_packet(MediaPacket packet) = 0;
  virtual std::size_t queued_bytes() const = 0;
  virtual std::uint64_t dropped_packets() const = 0;
  // Video messages the encoder handed over (sequence headers included), sent or dropped.
  virtual std::uint64_t encoded_video_packets() const = 0;
  // Of those, the pictures (no codec headers).
  virtual std::uint64_t encoded_video_frames() const = 0;
  // Posted after queued messages went to the network.
  std::function<void()> on_sent;
};

}  // namespace vexa::platform::qt
