/*
 * Builds responses and turns them into bytes for the wire. The helpers fill a Response with
 * status, type and body; serialize() writes the status line and headers, followed by the body text
 * that the Response itself holds. A shared body or a stream is sent separately by the connection,
 * after these bytes.
 */
#include "devserver/http/http_response.hpp"

#include <fmt/format.h>

namespace devserver::http {

// A status missing here can still be sent, with the phrase "Unknown".
std::string_view reason_phrase(int status) noexcept {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

Response text_response(int status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response html_response(int status, std::string html) {
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(html);
  // The policy keeps the page from running scripts or loading images from elsewhere; inline styles
  // still work.
  r.headers.push_back(
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'"});
  return r;
}

Response error_response(int status) {
  // For 404 the body is "404 Not Found" and a line feed, 14 bytes.
  return text_response(status, fmt::format("{} {}\n", status, reason_phrase(status)));
}

std::string serialize(const Response& response, bool keep_alive, bool head_only) {
  const bool streaming = static_cast<bool>(response.open_stream);
  // Must match the closing rule in Connection::send(), or the header would promise something else
  // than the connection does. A stream's length is not known yet, so closing marks its end.
  const bool alive = keep_alive && !response.close && !streaming;
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\n{}Connection: {}\r\n"
      "Cache-Control: {}\r\nX-Content-Type-Options: nosniff\r\n",
      response.status, reason_phrase(response.status), response.content_type,
      streaming ? std::string()
                : fmt::format("Content-Length: {}\r\n",
                              response.body.size() +
                                  (response.shared_body ? response.shared_body->size() : 0)),
      alive ? "keep-alive" : "close", response.cache_control);
  for (const Header& h : response.headers) out += fmt::format("{}: {}\r\n", h.name, h.value);
  out += "\r\n";
  if (!head_only) out += response.body;
  return out;
}

}  // namespace devserver::http
