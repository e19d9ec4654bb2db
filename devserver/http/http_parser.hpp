#pragma once
// An incremental HTTP/1.1 request parser with its limits built in. No I/O: feed() takes
// bytes and says how many it used; a request is complete when its head and its
// Content-Length body are in. Bytes after a complete request belong to the next one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::http {

struct Header {
  std::string name;   ///< lower case
  std::string value;  ///< surrounding blanks removed
  friend bool operator==(const Header&, const Header&) = default;
};

struct Request {
  std::string method;
  std::string target;  ///< as sent, origin form ("/path?query")
  std::string path;    ///< target before the first "?"
  std::string query;   ///< target after the first "?"
  int version_minor = 1;
  std::vector<Header> headers;
  std::string body;
  bool keep_alive = true;
  bool expect_continue = false;

  /// First header of that (lower-case) name, or nullptr.
  const std::string* header(std::string_view name) const;
};

struct ParserLimits {
  /// Request line, header lines and the blank line together.
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_header_count = 100;
  std::size_t max_body_bytes = 64 * 1024;
};

enum class ParseError : std::uint8_t {
  /// Not "METHOD SP /target SP HTTP/1.x", or a target with blanks, controls or non-ASCII.
  bad_request_line = 1,
  /// A version other than HTTP/1.0 and HTTP/1.1.
  unsupported_version,
  /// A header line without a token name and a colon, a folded line, or a control byte.
  bad_header,
  /// The head is longer than max_header_bytes.
  header_too_large,
  /// More header lines than max_header_count.
  too_many_headers,
  /// Content-Length that is not a decimal number, or two different values.
  bad_content_length,
  /// Content-Length above max_body_bytes (known before any body byte is read).
  body_too_large,
  /// Transfer-Encoding of any kind (bodies need a Content-Length here).
  unsupported_transfer_encoding,
};

/// The HTTP status that answers the error: 400, 505, 400, 431, 431, 400, 413 or 501.
int status_for(ParseError error) noexcept;
std::string_view error_name(ParseError error) noexcept;

enum class ParseState : std::uint8_t { head = 1, body, complete, failed };

class RequestParser {
 public:
  explicit RequestParser(ParserLimits limits = {}) : limits_(limits) {}

  /// Consumes bytes of the current request and returns how many were used. Uses nothing
  /// once complete or failed.
  std::size_t feed(std::string_view bytes);

  ParseState state() const noexcept { return state_; }
  bool complete() const noexcept { return state_ == ParseState::complete; }
  bool failed() const noexcept { return state_ == ParseState::failed; }
  /// The head is in and a body is still to come ("Expect: 100-continue" is answered now).
  bool awaiting_body() const noexcept { return state_ == ParseState::body; }
  /// The request being read asked for "100 Continue" before its body.
  bool expects_continue() const noexcept { return request_.expect_continue; }
  /// Valid when failed().
  ParseError error() const noexcept { return error_; }

  /// Hands out the complete request and starts over for the next one.
  Request take();

 private:
  void parse_head();
  void fail(ParseError error) noexcept;

  ParserLimits limits_;
  ParseState state_ = ParseState::head;
  ParseError error_ = ParseError::bad_request_line;
  std::string head_;
  std::size_t body_remaining_ = 0;
  Request request_;
};

}  // namespace devserver::http
