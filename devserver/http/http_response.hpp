#pragma once
// HTTP responses of the devserver and their wire form.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/base/memory_file.hpp"
#include "devserver/http/http_parser.hpp"

namespace devserver::http {

/// A response body that stays open after the headers (a live stream): bytes go out as they
/// are written, and the connection ends with it.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  /// Bytes written and not yet sent.
  virtual std::size_t queued_bytes() const = 0;
  /// Ends the body (and the connection) once the written bytes are out.
  virtual void close() = 0;
  /// Runs once when the connection has ended, by either side.
  std::function<void()> on_closed;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<Header> headers;  ///< extra headers (names as written)
  bool close = false;           ///< end the connection after this response
  std::string cache_control = "no-cache";
  /// Bytes many responses share (a media segment), sent after `body` as they are: the
  /// connection writes them itself, serialize() only counts them.
  std::shared_ptr<const std::vector<std::uint8_t>> shared_body;
  /// The shared body's bytes in a memory file, when there is one: sent from there where the
  /// connection can (no copy into the socket).
  std::shared_ptr<const MemoryFile> body_file;
  /// Set: the body is a stream, handed to this function once the headers are out; it has no
  /// length and the connection serves no further request.
  std::function<void(std::shared_ptr<BodyStream>)> open_stream;
};

Response text_response(int status, std::string body);
/// HTML with a policy that lets the page run no script and load nothing from elsewhere.
Response html_response(int status, std::string html);
/// A short plain-text body naming the status.
Response error_response(int status);

std::string_view reason_phrase(int status) noexcept;

/// Status line, headers (Content-Type, Content-Length, Connection, Cache-Control) and body; a
/// stream's headers alone, without a length.
/// `head_only` leaves the body out (a HEAD request).
std::string serialize(const Response& response, bool keep_alive, bool head_only = false);

}  // namespace devserver::http
