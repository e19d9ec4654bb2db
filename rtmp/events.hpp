#pragma once
// What a session reports to its owner. Sessions queue these; the owner drains them with
// Session::poll_event() after each receive() or local call.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "rtmp/amf.hpp"
#include "rtmp/chunk.hpp"
#include "rtmp/errors.hpp"
#include "rtmp/handshake.hpp"
#include "rtmp/shared_object.hpp"

namespace rtmp {

/// The handshake finished; chunk traffic may flow.
struct HandshakeDoneEvent {
  HandshakeResult result = HandshakeResult::plain;
};

/// A NetConnection or NetStream status. Client: the connect answer (from _result/_error
/// info objects), onStatus on any stream, and the local "NetConnection.Connect.Failed" /
/// "NetConnection.Connect.Closed" when the session ends. Codes are the protocol texts.
struct StatusEvent {
  std::uint32_t stream_id = 0;  ///< 0 for NetConnection
  std::string level;            ///< "status", "warning", "error"
  std::string code;             ///< e.g. "NetConnection.Connect.Success"
  std::string description;
  amf::Value info;  ///< the whole info object (undefined for local statuses)
};

/// Answer to one of our calls (connect, createStream and call() included).
struct CallResultEvent {
  double transaction_id = 0;
  std::string method;              ///< the method we called
  bool success = false;            ///< _result (true) or _error (false)
  amf::Value properties;           ///< command object slot
  std::vector<amf::Value> values;  ///< the rest (result or info object)
};

/// Client: createStream answered with a stream id. Server: we created a stream for the peer.
struct StreamCreatedEvent {
  double transaction_id = 0;
  std::uint32_t stream_id = 0;
};

/// A command from the peer that the session does not handle by itself. Client: a server
/// call of a client method (answer with answer_call/fail_call when transaction_id != 0).
/// Server: a custom call of the client (same answers).
struct CallEvent {
  std::uint32_t stream_id = 0;
  std::string method;
  double transaction_id = 0;
  amf::Value command_object;
  std::vector<amf::Value> args;
};

/// An audio or video message: the FLV tag body (bytes after the FLV tag header).
struct MediaEvent {
  MessageType type = MessageType::audio;  // audio or video
  std::uint32_t stream_id = 0;
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> payload;
};

/// A data message (types 18/15): handler name and values. `payload` keeps the AMF0 body
/// (without the type 15 prefix byte) so that a relay can forward it unchanged.
struct DataEvent {
  std::uint32_t stream_id = 0;
  std::uint32_t timestamp_ms = 0;
  std::string handler;           ///< "@setDataFrame", "onMetaData", "|RtmpSampleAccess"...
  std::vector<amf::Value> args;  ///< values after the handler name
  std::vector<std::uint8_t> payload;
};

enum class UserControlType : std::uint16_t {
  stream_begin = 0,
  stream_eof = 1,
  stream_dry = 2,
  set_buffer_length = 3,
  stream_is_recorded = 4,
  ping_request = 6,
  ping_response = 7,
  swf_verify_request = 26,
  swf_verify_response = 27,
  buffer_empty = 31,
  buffer_ready = 32,
};

/// A user control event from the peer. Ping requests are answered by the session and still
/// reported. Unknown events are ignored.
struct UserControlEvent {
  UserControlType type = UserControlType::stream_begin;
  std::uint32_t stream_id = 0;  ///< or the ping value
  std::uint32_t buffer_ms = 0;  ///< set_buffer_length only
};

/// The peer acknowledged `sequence_number` bytes.
struct AcknowledgementEvent {
  std::uint32_t sequence_number = 0;
};

/// Client: a shared object's sync with its change list (one event per server message).
struct SharedObjectSyncEvent {
  std::string name;
  std::vector<so::SyncChange> changes;
};

/// Client: a send_message arrived on a shared object.
struct SharedObjectSendEvent {
  std::string name;
  std::string handler;
  std::vector<amf::Value> args;
};

/// Client: a shared-object status (e.g. "SharedObject.NoWriteAccess", level "error").
struct SharedObjectStatusEvent {
  std::string name;
  std::string code;
  std::string level;
};

/// Server: a decoded shared-object message from the client (feed it to so::Registry).
struct SharedObjectMessageEvent {
  so::Message message;
  bool amf3 = false;
};

/// Server: the client asked to connect. Answer with accept_connect() or reject_connect().
struct ConnectRequestEvent {
  double transaction_id = 1;
  std::string app;
  std::string tc_url;
  double object_encoding = 0;
  amf::Value command_object;
  std::vector<amf::Value> args;  ///< extra connect arguments
};

/// Server: publish on a created stream. Answer with accept_publish() or reject_publish().
struct PublishRequestEvent {
  std::uint32_t stream_id = 0;
  std::string name;
  std::string type;  ///< "live", "record", "append"
};

/// Server: play on a created stream. Answer with accept_play() or reject_play().
struct PlayRequestEvent {
  std::uint32_t stream_id = 0;
  std::string name;
  double start_ms = -2000;
  double duration_ms = -1000;
  bool reset = true;
};

/// Server: the client ended a stream (closeStream, deleteStream or FCUnpublish).
struct StreamClosedEvent {
  std::uint32_t stream_id = 0;
  bool deleted = false;  ///< deleteStream (the id is gone) rather than closeStream
};

/// A non-fatal problem, or the fatal error that closed the session (then closed == true
/// and no further events follow except the closing StatusEvent on clients).
struct ErrorEvent {
  Error error = Error::invalid_state;
  bool closed = false;
};

using Event = std::variant<HandshakeDoneEvent, StatusEvent, CallResultEvent, StreamCreatedEvent,
                           CallEvent, MediaEvent, DataEvent, UserControlEvent, AcknowledgementEvent,
                           SharedObjectSyncEvent, SharedObjectSendEvent, SharedObjectStatusEvent,
                           SharedObjectMessageEvent, ConnectRequestEvent, PublishRequestEvent,
                           PlayRequestEvent, StreamClosedEvent, ErrorEvent>;

/// One handler per event type for std::visit over an Event. With no catch-all among them, an
/// event that nobody handles (a new one, say) does not compile; an event to ignore is named.
template <class... Handlers>
struct EventHandlers : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
EventHandlers(Handlers...) -> EventHandlers<Handlers...>;

}  // namespace rtmp
