#pragma once
// The part of an RTMP session that client and server share: handshake driving, the chunk
// layer both ways, protocol and user control messages, acknowledgements, commands, media
// and data messages, and the optional RTMPE cipher. Sans-I/O: the owner feeds received
// bytes with receive(), writes what take_output() returns, and drains poll_event().
// Nothing here throws; a peer's violation closes the session with an Error.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rtmp/amf.hpp"
#include "rtmp/chunk.hpp"
#include "rtmp/errors.hpp"
#include "rtmp/events.hpp"
#include "rtmp/handshake.hpp"

namespace rtmp {

struct SessionLimits {
  ChunkLimits chunk;
  amf::DecodeLimits amf;
};

struct SessionConfig {
  SessionLimits limits;
  /// Outgoing chunk size announced once the handshake is done (128 = do not announce).
  std::uint32_t chunk_size = 4096;
  /// Window Ack Size we announce (client: after connect; server: before the connect result).
  std::uint32_t window_ack_size = 2'500'000;
  /// When true (default) a malformed command, data or shared-object message closes the
  /// session with its AMF or command error; when false it is dropped and reported as a
  /// non-fatal message_dropped ErrorEvent.
  bool close_on_bad_message = true;
  /// Time field of C1/S1.
  std::uint32_t epoch_ms = 0;
  /// Randomness for the handshake (empty = OpenSSL RAND_bytes). Tests inject their own.
  RandomSource random;
};

enum class SessionState : std::uint8_t {
  handshaking = 1,
  open = 2,    ///< handshake done, chunk traffic flows
  closed = 3,  ///< ended by an error or close(); see close_reason()
};

class Session {
 public:
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Feeds bytes read from the transport (still encrypted for RTMPE; the session decrypts).
  /// Ignored once closed.
  void receive(std::span<const std::uint8_t> bytes);
  /// Bytes to write to the transport, in order (encrypted for RTMPE). Moves them out.
  std::vector<std::uint8_t> take_output();
  /// Like take_output(), reusing `into`'s storage (it is cleared first).
  void take_output(std::vector<std::uint8_t>& into);
  bool has_output() const noexcept { return !output_.empty(); }
  /// Bytes waiting in the output buffer.
  std::size_t output_size() const noexcept { return output_.size(); }

  /// Next queued event, or nothing.
  std::optional<Event> poll_event();
  bool has_events() const noexcept { return !events_.empty(); }

  SessionState state() const noexcept { return state_; }
  bool is_closed() const noexcept { return state_ == SessionState::closed; }
  /// Why the session closed (valid when is_closed()).
  Error close_reason() const noexcept { return close_reason_; }

  /// Ends the session locally (close_reason closed_locally). Output already queued stays
  /// available so the owner can flush it.
  void close();
  /// The owner reports that the transport is gone (close_reason transport_closed unless
  /// already closed). Clients queue "NetConnection.Connect.Closed" (or ".Failed" when
  /// connect never succeeded).
  void transport_closed();

  // ---- calls ----
  /// Sends a command ["method", txn, null, args...] on msid 0. With expect_result the
  /// session picks a fresh transaction id, returns it and later queues a CallResultEvent;
  /// otherwise the id is 0.
  double call(std::string_view method, std::span<const amf::Value> args, bool expect_result = true);
  /// Answers a CallEvent with ["_result", txn, null, result].
  std::error_code answer_call(double transaction_id, const amf::Value& result);
  /// Answers a CallEvent with ["_error", txn, null, {level:"error",
  /// code:"NetConnection.Call.Failed", description}].
  std::error_code fail_call(double transaction_id, std::string_view description);

  // ---- media and data ----
  /// Sends an audio (type 8) message: an FLV audio tag body.
  std::error_code send_audio(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                             std::span<const std::uint8_t> flv_tag_body);
  /// Sends a video (type 9) message: an FLV video tag body.
  std::error_code send_video(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                             std::span<const std::uint8_t> flv_tag_body);
  /// Sends a data message (type 18) [handler, values...].
  std::error_code send_data(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                            std::string_view handler, std::span<const amf::Value> values);
  /// Sends a type 18 message with an already encoded AMF0 body (relays).
  std::error_code send_data_raw(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                std::span<const std::uint8_t> amf0_body);

  // ---- media chunked once for many sessions (relays) ----
  /// Whether a media message on `stream_id` may go out as bytes chunked outside the session
  /// with a full first header (fmt 0) in chunk_size(): open, not encrypted, a usable stream.
  bool can_share_media(std::uint32_t stream_id) const noexcept;
  /// Such bytes for a message on `csid` went to the transport right after take_output():
  /// the session's own next message on that csid starts with a full header again.
  void shared_media_sent(std::uint32_t csid, std::size_t wire_bytes);

  // ---- protocol control ----
  /// Announces and applies a new outgoing chunk size (1..0x7FFFFFFF).
  std::error_code set_chunk_size(std::uint32_t size);
  /// Announces a Window Acknowledgement Size.
  void send_window_ack_size(std::uint32_t window);
  /// Sends a user control event (stream begin/EOF/dry, set buffer length, ping...).
  void send_user_control(UserControlType type, std::uint32_t stream_id,
                         std::uint32_t buffer_ms = 0);

  /// Statistics.
  std::uint64_t bytes_received() const noexcept { return bytes_in_; }
  std::uint64_t bytes_sent() const noexcept { return bytes_out_; }
  std::uint32_t peer_chunk_size() const noexcept;
  std::uint32_t chunk_size() const noexcept;
  /// Last Set Peer Bandwidth window from the peer (0 = none yet).
  std::uint32_t peer_bandwidth() const noexcept { return peer_bandwidth_; }

 protected:
  explicit Session(SessionConfig config);

  struct CommandView {
    const MessageView* message;
    std::string name;
    double transaction_id = 0;
    amf::Value command_object;
    std::vector<amf::Value> args;
    bool amf3 = false;
  };

  // Role hooks.
  virtual void on_handshake_done() {}
  virtual std::error_code on_command(CommandView& command) = 0;
  virtual std::error_code on_shared_object(so::Message& message, bool amf3) = 0;
  virtual void on_closed() {}
  /// Whether media and data may be sent on `stream_id`.
  virtual bool stream_usable(std::uint32_t stream_id) const = 0;
  /// Whether received media on `stream_id` is reported (the server drops media on streams
  /// that are not publishing).
  virtual bool accept_media(std::uint32_t stream_id) const {
    (void)stream_id;
    return true;
  }
  virtual std::error_code feed_handshake(std::span<const std::uint8_t> in,
                                         std::size_t& consumed) = 0;

  // Helpers for the roles.
  void send_command(std::uint32_t csid, std::uint32_t stream_id, std::string_view name,
                    double transaction_id, const amf::Value& command_object,
                    std::span<const amf::Value> args);
  void send_message(std::uint32_t csid, MessageType type, std::uint32_t stream_id,
                    std::uint32_t timestamp_ms, std::span<const std::uint8_t> payload);
  void send_protocol_control(MessageType type, std::span<const std::uint8_t> payload);
  void send_shared_object_message(const so::Message& message, bool amf3);
  void emit(Event event) { events_.push_back(std::move(event)); }
  /// Closes with a fatal error (reports ErrorEvent{closed}).
  void fail(Error error);
  /// A bad message: fatal or dropped per close_on_bad_message.
  std::error_code bad_message(Error error);
  void handshake_finished(HandshakeResult result, const std::optional<RtmpeKeys>& keys);
  double next_transaction_id() { return ++last_transaction_id_; }
  /// Records an outstanding call.
  void track_call(double transaction_id, std::string method);
  /// Pops an outstanding call's method name; empty when unknown.
  std::string take_call(double transaction_id);
  /// Bytes written to output_ before encryption (handshake bytes stay clear).
  std::vector<std::uint8_t>& raw_output() { return output_; }

  SessionConfig config_;

 private:
  void receive_bytes(std::span<const std::uint8_t> bytes);
  class Impl;
  friend class Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::uint8_t> output_;
  SessionState state_ = SessionState::handshaking;
  // Copies of the writer's and the cipher's state, read for every relayed frame (kept
  // next to the output and the state, which are read then too).
  bool encrypted_ = false;
  std::uint32_t chunk_size_ = default_chunk_size;
  std::uint64_t shared_csids_ = 0;  // csids below 64 that carried shared chunks last
  std::uint64_t bytes_out_ = 0;
  std::deque<Event> events_;
  Error close_reason_ = Error::closed_locally;
  std::uint64_t bytes_in_ = 0;
  std::uint32_t peer_bandwidth_ = 0;
  double last_transaction_id_ = 0;
};

}  // namespace rtmp
