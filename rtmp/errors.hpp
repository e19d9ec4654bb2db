#pragma once
// One error list for the RTMP engine. Values below fatal_threshold are reported and the
// session goes on; values at or above it end the session (the peer gets no further bytes).

#include <string_view>
#include <system_error>

namespace rtmp {

/// First fatal error value.
inline constexpr int fatal_threshold = 100;

enum class Error : int {
  // ---- Non-fatal: reported, the session keeps running ----
  /// A local call was made in the wrong state (e.g. publish before connect succeeded).
  invalid_state = 1,
  /// A local call named a stream id that was never created or is already deleted.
  unknown_stream = 2,
  /// A local call named a shared object that was never joined.
  unknown_shared_object = 3,
  /// A local call passed an argument the protocol cannot carry (e.g. string key > 65535 bytes).
  invalid_argument = 4,
  /// A peer message could not be used and was dropped (only when
  /// SessionConfig::close_on_bad_message is false; otherwise the matching fatal code is used).
  message_dropped = 5,
  /// RTMPT: a request or reply referred to an unknown tunnel session.
  rtmpt_unknown_session = 6,

  // ---- Fatal (>= fatal_threshold): the session is closed ----
  /// Handshake: C0/S0 version the other side cannot speak.
  handshake_bad_version = 100,
  /// Handshake: the peer's digest did not verify under either scheme (when required).
  handshake_bad_digest = 101,
  /// Handshake: the C2/S2 signature did not verify (when required).
  handshake_bad_signature = 102,
  /// RTMPE: the peer's Diffie-Hellman public key is out of range or fails the y^Q test.
  handshake_bad_dh_key = 103,
  /// Chunk: fmt 1/2/3 on a chunk stream that never had a fmt 0 header.
  chunk_missing_header = 110,
  /// Chunk: Set Chunk Size of 0, bit 31 set, or above the configured maximum.
  chunk_size_out_of_range = 111,
  /// Chunk: more distinct chunk stream ids in use than the configured limit.
  too_many_chunk_streams = 112,
  /// Chunk: a message length above the configured per-message cap.
  message_too_large = 113,
  /// Chunk: the sum of partially received messages exceeds the configured memory cap.
  memory_limit = 114,
  /// A protocol or user control message with a payload of the wrong length.
  bad_control_message = 115,
  /// A message type id this engine does not know.
  unknown_message_type = 116,
  /// An aggregate message whose sub-messages do not fit.
  bad_aggregate = 117,
  /// AMF: the data ends inside a value.
  amf_truncated = 120,
  /// AMF: a marker that is unknown or not allowed at that place.
  amf_bad_marker = 121,
  /// AMF: nesting deeper than the decoder's fixed limit.
  amf_too_deep = 122,
  /// AMF: a reference to a table entry that does not exist.
  amf_bad_reference = 123,
  /// AMF: a length or count larger than the bytes that remain in the message.
  amf_bad_length = 124,
  /// AMF: the decoded values would exceed the decoder's memory budget (reference bombs).
  amf_too_large = 125,
  /// AMF: a type that cannot be decoded generically (externalizable class, MovieClip, RecordSet).
  amf_unsupported = 126,
  /// A command message without a string name and a number transaction id, or with
  /// arguments of the wrong types for a known command.
  bad_command = 130,
  /// A shared-object message whose header or events do not parse.
  bad_shared_object = 131,
  /// The peer broke the command flow (e.g. publish on a stream it never created).
  protocol_violation = 132,
  /// RTMPT: an HTTP request or reply the tunnel codec cannot parse.
  rtmpt_bad_message = 140,
  /// RTMPT: an HTTP status other than 200 on a tunnel request.
  rtmpt_bad_status = 141,
  /// close() was called locally.
  closed_locally = 150,
  /// The transport reported that the connection is gone.
  transport_closed = 151,
};

/// True for errors that end the session.
constexpr bool is_fatal(Error e) noexcept { return static_cast<int>(e) >= fatal_threshold; }

/// Stable short name of the error ("amf_truncated"), for logs and test messages.
std::string_view error_name(Error e) noexcept;

const std::error_category& error_category() noexcept;

inline std::error_code make_error_code(Error e) noexcept {
  return {static_cast<int>(e), error_category()};
}

}  // namespace rtmp

template <>
struct std::is_error_code_enum<rtmp::Error> : std::true_type {};
