/*
 * Gives the engine's error values their text and ties them to std::error_code. The switch in
 * error_name is the one source of names: the category's message() calls it, so logs using either
 * show the same text. make_error_code pairs a value with the single category object returned by
 * error_category().
 */
#include "rtmp/errors.hpp"

#include <string>

namespace rtmp {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default label, which lets compilers with switch warnings enabled point out an enumerator that
// was added without a name.
std::string_view error_name(Error e) noexcept {
  switch (e) {
    case Error::invalid_state:
      return "invalid_state";
    case Error::unknown_stream:
      return "unknown_stream";
    case Error::unknown_shared_object:
      return "unknown_shared_object";
    case Error::invalid_argument:
      return "invalid_argument";
    case Error::message_dropped:
      return "message_dropped";
    case Error::rtmpt_unknown_session:
      return "rtmpt_unknown_session";
    case Error::handshake_bad_version:
      return "handshake_bad_version";
    case Error::handshake_bad_digest:
      return "handshake_bad_digest";
    case Error::handshake_bad_signature:
      return "handshake_bad_signature";
    case Error::handshake_bad_dh_key:
      return "handshake_bad_dh_key";
    case Error::chunk_missing_header:
      return "chunk_missing_header";
    case Error::chunk_size_out_of_range:
      return "chunk_size_out_of_range";
    case Error::too_many_chunk_streams:
      return "too_many_chunk_streams";
    case Error::message_too_large:
      return "message_too_large";
    case Error::memory_limit:
      return "memory_limit";
    case Error::bad_control_message:
      return "bad_control_message";
    case Error::unknown_message_type:
      return "unknown_message_type";
    case Error::bad_aggregate:
      return "bad_aggregate";
    case Error::amf_truncated:
      return "amf_truncated";
    case Error::amf_bad_marker:
      return "amf_bad_marker";
    case Error::amf_too_deep:
      return "amf_too_deep";
    case Error::amf_bad_reference:
      return "amf_bad_reference";
    case Error::amf_bad_length:
      return "amf_bad_length";
    case Error::amf_too_large:
      return "amf_too_large";
    case Error::amf_unsupported:
      return "amf_unsupported";
    case Error::bad_command:
      return "bad_command";
    case Error::bad_shared_object:
      return "bad_shared_object";
    case Error::protocol_violation:
      return "protocol_violation";
    case Error::rtmpt_bad_message:
      return "rtmpt_bad_message";
    case Error::rtmpt_bad_status:
      return "rtmpt_bad_status";
    case Error::closed_locally:
      return "closed_locally";
    case Error::transport_closed:
      return "transport_closed";
  }
  // Reached for numbers that match no enumerator, such as 7 or 99.
  return "unknown";
}

namespace {

class Category final : public std::error_category {
 public:
  const char* name() const noexcept override { return "rtmp"; }
  // An error_code can hold any int. The cast is still defined because Error has int as its fixed
  // underlying type, and unlisted values come out as "unknown".
  std::string message(int value) const override {
    return std::string(error_name(static_cast<Error>(value)));
  }
};

}  // namespace

const std::error_category& error_category() noexcept {
  // Error categories compare by address, so there must be exactly one instance. As a
  // function-local static it is built on first use, even when that happens during static
  // initialisation elsewhere.
  static const Category category;
  return category;
}

}  // namespace rtmp
