#pragma once
// HTTP responses of the devserver and their wire form.

#include <string>
#include <string_view>
#include <vector>

#include "devserver/http/http_parser.hpp"

namespace devserver::http {

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<Header> headers;  ///< extra headers (names as written)
  bool close = false;           ///< end the connection after this response
};

Response text_response(int status, std::string body);
/// HTML with a policy that lets the page run no script and load nothing from elsewhere.
Response html_response(int status, std::string html);
/// A short plain-text body naming the status.
Response error_response(int status);

std::string_view reason_phrase(int status) noexcept;

/// Status line, headers (Content-Type, Content-Length, Connection, no caching) and body.
/// `head_only` leaves the body out (a HEAD request).
std::string serialize(const Response& response, bool keep_alive, bool head_only = false);

}  // namespace devserver::http
