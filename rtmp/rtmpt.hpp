#pragma once
// RTMPT, RTMP tunnelled in HTTP POSTs. Sans-I/O codecs for both ends: the client side
// builds the open/send/idle/close requests and strips the interval byte from replies; the
// server side parses requests from a raw TCP byte stream, orders send bodies by sequence
// number and steps the polling interval. The RTMP bytes themselves go to a Session.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "rtmp/errors.hpp"

namespace rtmp::rtmpt {

/// What the first byte of a TCP connection says (one port serves all three).
enum class Protocol : std::uint8_t { rtmp = 1, rtmpe, http, unknown };
Protocol detect_protocol(std::uint8_t first_byte) noexcept;

enum class RequestKind : std::uint8_t { ident2 = 1, open, send, idle, close, other };

/// One tunnel request as path and body (what an HTTP client API needs).
struct Request {
  RequestKind kind = RequestKind::other;
  std::string path;            ///< e.g. "/send/3f2a/7"
  std::string session_id;      ///< empty for ident2/open
  std::uint32_t sequence = 0;  ///< send/idle/close
  std::vector<std::uint8_t> body;
  bool keep_alive = true;  ///< server side: false when the client asked to close
};

/// Parses a request path ("/idle/<id>/<seq>"...) into kind, id and sequence.
std::error_code parse_path(std::string_view path, Request& out);

/// Raw HTTP/1.1 text of a tunnel POST (headers as Flash/librtmp send them).
std::vector<std::uint8_t> serialize_request(const Request& request, std::string_view host);
/// Raw HTTP/1.1 response with Content-Type application/x-fcs.
std::vector<std::uint8_t> serialize_response(int status, std::span<const std::uint8_t> body,
                                             bool keep_alive = true);

struct HttpLimits {
  std::size_t max_header_bytes = 8192;
  std::size_t max_body_bytes = std::size_t{16} << 20;
};

/// Incremental parser of HTTP responses (Content-Length or chunked bodies).
class ResponseParser {
 public:
  struct Response {
    int status = 0;
    std::vector<std::uint8_t> body;
  };
  explicit ResponseParser(HttpLimits limits = {}) : limits_(limits) {}
  /// Consumes bytes; appends complete responses to `out`. Errors are final.
  std::error_code feed(std::span<const std::uint8_t> bytes, std::vector<Response>& out);

 private:
  std::error_code parse_one(bool& progressed, std::vector<Response>& out);
  HttpLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::error_code error_;
};

/// Incremental parser of tunnel POSTs on a server connection.
class RequestParser {
 public:
  explicit RequestParser(HttpLimits limits = {}) : limits_(limits) {}
  /// Consumes bytes; appends complete requests to `out`. Errors are final.
  std::error_code feed(std::span<const std::uint8_t> bytes, std::vector<Request>& out);

 private:
  std::error_code parse_one(bool& progressed, std::vector<Request>& out);
  HttpLimits limits_;
  std::vector<std::uint8_t> buffer_;
  std::error_code error_;
};

/// Client end of one tunnel: request building and reply handling, in order.
class ClientTunnel {
 public:
  /// POST /open/1 with body 00.
  Request open_request() const;
  /// Takes the /open/1 reply: the session id is the body with trailing whitespace removed.
  std::error_code on_open_reply(int status, std::span<const std::uint8_t> body);
  bool is_open() const noexcept { return !session_id_.empty(); }
  const std::string& session_id() const noexcept { return session_id_; }

  /// /send/<id>/<seq> carrying `rtmp_bytes` (sequence numbers from 0 after open).
  Request send_request(std::span<const std::uint8_t> rtmp_bytes);
  /// /idle/<id>/<seq> with body 00.
  Request idle_request();
  /// /close/<id>/<seq> with body 00.
  Request close_request();
  /// Takes a send/idle reply: strips the interval byte and appends the RTMP bytes.
  std::error_code on_reply(int status, std::span<const std::uint8_t> body,
                           std::vector<std::uint8_t>& rtmp_bytes);
  /// Last polling-interval byte (bigger = poll less often); 1 before any reply.
  std::uint8_t interval() const noexcept { return interval_; }
  /// A suggested wait before the next idle poll, from the interval byte.
  std::uint32_t suggested_poll_delay_ms() const noexcept;

 private:
  std::string session_id_;
  std::uint32_t next_sequence_ = 0;
  std::uint8_t interval_ = 1;
};

/// Server end of one tunnel session.
class ServerTunnel {
 public:
  /// Early bodies are held up to max_held_bodies and max_held_bytes in all: a peer that never
  /// sends the next sequence number cannot make the tunnel keep more.
  explicit ServerTunnel(std::string session_id, std::size_t max_held_bodies = 64,
                        std::size_t max_held_bytes = 1024 * 1024)
      : session_id_(std::move(session_id)),
        max_held_(max_held_bodies),
        max_held_bytes_(max_held_bytes) {}
  const std::string& session_id() const noexcept { return session_id_; }

  /// Accepts a send/idle/close body with its sequence number and appends, in sequence
  /// order, every RTMP byte that can now go to the session (early arrivals are held).
  /// Idle and close bodies carry no RTMP bytes but still take their sequence number. An early
  /// body past either budget is a bad message.
  std::error_code accept(const Request& request, std::vector<std::uint8_t>& rtmp_in);
  /// Reply body for a send/idle: the interval byte, then `rtmp_out`.
  std::vector<std::uint8_t> reply_body(std::span<const std::uint8_t> rtmp_out);
  std::uint8_t interval() const noexcept { return interval_; }

 private:
  std::string session_id_;
  std::size_t max_held_;
  std::size_t max_held_bytes_;
  std::size_t held_bytes_ = 0;
  std::uint32_t next_sequence_ = 0;
  std::map<std::uint32_t, Request> held_;
  std::uint8_t interval_ = 1;
  std::uint32_t empty_replies_ = 0;
};

}  // namespace rtmp::rtmpt
