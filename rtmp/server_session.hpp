#pragma once
// Server role for the development media server: accepts connect (with extra arguments),
// answers createStream, publish and play, relays media and data, calls client methods and
// carries shared-object messages (the per-application state lives in so::Registry).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rtmp/session.hpp"
#include "rtmp/shared_object.hpp"

namespace rtmp {

struct ServerConfig : SessionConfig {
  ServerHandshakeOptions handshake;
  /// Peer Bandwidth announced with the connect answer (limit type 2, dynamic).
  std::uint32_t peer_bandwidth = 2'500'000;
  /// Properties of the connect _result.
  std::string fms_version = "FMS/3,5,7,7009";
  double capabilities = 31;
};

class ServerSession final : public Session {
 public:
  explicit ServerSession(ServerConfig config = {});
  ~ServerSession() override;

  /// Accepts the pending connect: Window Ack Size, Set Peer Bandwidth, Stream Begin 0, then
  /// _result with "NetConnection.Connect.Success".
  std::error_code accept_connect();
  /// Rejects it with _error (code e.g. "NetConnection.Connect.Rejected") and closes after
  /// queuing the answer.
  std::error_code reject_connect(std::string_view code, std::string_view description);
  bool connected() const noexcept { return connected_; }
  /// The connect request as received (valid after a ConnectRequestEvent).
  const ConnectRequestEvent& connect_request() const noexcept { return connect_request_; }

  /// Stream Begin + onStatus "NetStream.Publish.Start".
  std::error_code accept_publish(std::uint32_t stream_id);
  /// onStatus with `code` (e.g. "NetStream.Publish.BadName"), level error.
  std::error_code reject_publish(std::uint32_t stream_id, std::string_view code,
                                 std::string_view description);
  /// Stream Begin, Play.Reset (when asked), Play.Start and |RtmpSampleAccess.
  std::error_code accept_play(std::uint32_t stream_id);
  /// onStatus "NetStream.Play.StreamNotFound" (or the given code), level error.
  std::error_code reject_play(std::uint32_t stream_id,
                              std::string_view code = "NetStream.Play.StreamNotFound",
                              std::string_view description = "No such stream");
  /// Any onStatus on a stream (0 = NetConnection).
  std::error_code send_status(std::uint32_t stream_id, std::string_view level,
                              std::string_view code, std::string_view description);
  /// Sends a shared-object message (type 16 when the client used AMF3, else 19).
  void send_shared_object(const so::Message& message);
  /// Sends a ping request with `value` (the peer answers; reported as UserControlEvent).
  void send_ping(std::uint32_t value);

  /// Stream ids created for this client and not deleted.
  const std::vector<std::uint32_t>& streams() const noexcept { return streams_; }

 private:
  std::error_code on_command(CommandView& command) override;
  std::error_code on_shared_object(so::Message& message, bool amf3) override;
  std::error_code feed_handshake(std::span<const std::uint8_t> in, std::size_t& consumed) override;
  bool stream_usable(std::uint32_t stream_id) const override;
  bool accept_media(std::uint32_t stream_id) const override;

  struct StreamInfo {
    std::string publish_name;  // set by a publish request
    bool publishing = false;   // publish accepted
    std::string play_name;     // set by a play request
    bool play_reset = false;
  };
  StreamInfo* info(std::uint32_t stream_id);

  // streams_ below 64 as bits: checked for every relayed frame, next to the session's state.
  std::uint64_t stream_bits_ = 0;
  ServerConfig server_config_;
  std::optional<ServerHandshake> handshake_;  // until it is done
  ConnectRequestEvent connect_request_;
  bool connect_received_ = false;
  bool connected_ = false;
  bool shared_objects_amf3_ = false;
  std::uint32_t next_stream_id_ = 1;
  std::vector<std::uint32_t> streams_;
  std::map<std::uint32_t, StreamInfo> stream_info_;
};

}  // namespace rtmp
