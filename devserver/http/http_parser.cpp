/*
 * Turns a byte stream into HTTP/1.x requests. feed() gathers the head byte by byte up to its blank
 * line, parse_head() checks it and fills request_, and feed() then copies as many body bytes as
 * Content-Length announced. state_ steers this: head leads to body or straight to complete, and an
 * error leads to failed; in the last two states feed() uses nothing. take() hands out the finished
 * request and returns to the head state, after which the caller feeds the unused bytes again.
 */
#include "devserver/http/http_parser.hpp"

#include <algorithm>
#include <charconv>

namespace devserver::http {
namespace {

// Space, colon, control and non-ASCII bytes are refused, so a method or header name cannot contain
// its own separator.
bool is_tchar(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) noexcept {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_blanks(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// Calls f(token) for each comma-separated, trimmed, lower-cased element.
template <class F>
void for_each_list_item(std::string_view value, F f) {
  // Empty elements are passed on too: "5," gives "5" and then an empty string, and an empty value
  // gives one empty string.
  while (true) {
    auto comma = value.find(',');
    f(lower(trim_blanks(value.substr(0, comma))));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

/// Splits the head into lines, accepting CRLF and bare LF endings.
std::vector<std::string_view> split_lines(std::string_view head) {
  // Trailing empty lines are dropped at the end, so a request line, one header and the blank line
  // give two entries, and the header count is the size minus one.
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

int status_for(ParseError error) noexcept {
  switch (error) {
    case ParseError::unsupported_version:
      return 505;
    case ParseError::header_too_large:
    case ParseError::too_many_headers:
      return 431;
    case ParseError::body_too_large:
      return 413;
    case ParseError::unsupported_transfer_encoding:
      return 501;
    case ParseError::bad_request_line:
    case ParseError::bad_header:
    case ParseError::bad_content_length:
      return 400;
  }
  return 400;
}

std::string_view error_name(ParseError error) noexcept {
  switch (error) {
    case ParseError::bad_request_line:
      return "bad_request_line";
    case ParseError::unsupported_version:
      return "unsupported_version";
    case ParseError::bad_header:
      return "bad_header";
    case ParseError::header_too_large:
      return "header_too_large";
    case ParseError::too_many_headers:
      return "too_many_headers";
    case ParseError::bad_content_length:
      return "bad_content_length";
    case ParseError::body_too_large:
      return "body_too_large";
    case ParseError::unsupported_transfer_encoding:
      return "unsupported_transfer_encoding";
  }
  return "unknown";
}

// The comparison is exact and the parser stores names in lower case, so a name with capitals finds
// nothing.
const std::string* Request::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

void RequestParser::fail(ParseError error) noexcept {
  state_ = ParseState::failed;
  error_ = error;
}

std::size_t RequestParser::feed(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size()) {
    if (state_ == ParseState::head) {
      const char c = bytes[used++];
      // Blank lines before a request line are skipped (some clients end a body with CRLF).
      if (head_.empty() && (c == '\r' || c == '\n')) continue;
      // A request starts with a method token: anything else fails at once.
      if (head_.empty() && !is_tchar(static_cast<unsigned char>(c))) {
        fail(ParseError::bad_request_line);
        return used;
      }
      head_.push_back(c);
      // Checked after each byte, so head_ never grows more than one byte past the limit: with
      // 16,384 allowed, byte 16,385 fails. Skipped blank lines do not count.
      if (head_.size() > limits_.max_header_bytes) {
        fail(ParseError::header_too_large);
        return used;
      }
      // Two line ends in a row close the head. A request without a body is complete here, and the
      // return leaves later bytes for the next one; with a body the loop goes on in the branch
      // below.
      if (c == '\n' && (head_.ends_with("\n\n") || head_.ends_with("\n\r\n"))) {
        parse_head();
        if (state_ != ParseState::head && state_ != ParseState::body) return used;
      }
    } else if (state_ == ParseState::body) {
      // With 5 bytes remaining and "helloGET" at hand, 5 are taken, the state becomes complete and
      // the next turn breaks, leaving "GET" unused.
      const std::size_t n = std::min(body_remaining_, bytes.size() - used);
      request_.body.append(bytes.substr(used, n));
      used += n;
      body_remaining_ -= n;
      if (body_remaining_ == 0) state_ = ParseState::complete;
    } else {
      break;
    }
  }
  return used;
}

void RequestParser::parse_head() {
  // The lines are views into head_, so head_ may be cleared only after everything needed has been
  // copied into request_.
  const std::vector<std::string_view> lines = split_lines(head_);
  if (lines.empty()) return fail(ParseError::bad_request_line);

  // Request line: METHOD SP TARGET SP HTTP/1.x, exactly single spaces.
  const std::string_view line = lines.front();
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "GET", "/a" and "HTTP/1.1". A
  // third space anywhere fails.
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return fail(ParseError::bad_request_line);
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty() || target.front() != '/') {
    return fail(ParseError::bad_request_line);
  }
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) return fail(ParseError::bad_request_line);
  }
  // The form is checked before the number: "HTTP/2" is a bad request line (400), while the
  // well-formed "HTTP/2.0" is an unsupported version (505).
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return fail(ParseError::bad_request_line);
  }
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) {
    return fail(ParseError::unsupported_version);
  }
  request_.method = std::string(method);
  request_.target = std::string(target);
  const auto q = target.find('?');
  request_.path = std::string(target.substr(0, q));
  request_.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  request_.version_minor = version[7] - '0';

  if (lines.size() - 1 > limits_.max_header_count) return fail(ParseError::too_many_headers);
  bool have_length = false;
  std::uint64_t length = 0;
  bool close = false, keep_alive = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view h = lines[i];
    if (h.empty() || h.front() == ' ' || h.front() == '\t') return fail(ParseError::bad_header);
    const auto colon = h.find(':');
    if (colon == std::string_view::npos || !is_token(h.substr(0, colon))) {
      return fail(ParseError::bad_header);
    }
    const std::string_view value = trim_blanks(h.substr(colon + 1));
    // Tab is the one control byte allowed, so a stray CR inside a line cannot end up in a stored
    // value.
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return fail(ParseError::bad_header);
    }
    Header header{lower(h.substr(0, colon)), std::string(value)};
    if (header.name == "content-length") {
      bool bad = false;
      for_each_list_item(value, [&](const std::string& item) {
        std::uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
        // Equal repeats are accepted, also across several header lines: "5, 5" means 5, while "5,
        // 6" fails. Eighteen digits always fit in 64 bits, so n cannot overflow; longer items fail
        // even if they are only padded with zeros.
        if (item.empty() || item.size() > 18 || ec != std::errc{} ||
            ptr != item.data() + item.size() || (have_length && n != length)) {
          bad = true;
          return;
        }
        have_length = true;
        length = n;
      });
      if (bad) return fail(ParseError::bad_content_length);
    } else if (header.name == "transfer-encoding") {
      return fail(ParseError::unsupported_transfer_encoding);
    } else if (header.name == "connection") {
      for_each_list_item(value, [&](const std::string& item) {
        if (item == "close") close = true;
        if (item == "keep-alive") keep_alive = true;
      });
    } else if (header.name == "expect") {
      if (lower(value) == "100-continue") request_.expect_continue = true;
    }
    request_.headers.push_back(std::move(header));
  }
  // "close" wins over "keep-alive". With neither, HTTP/1.1 stays open and HTTP/1.0 closes.
  request_.keep_alive = !close && (request_.version_minor == 1 || keep_alive);
  // Tested before the reserve below, so the client's number cannot make it ask for more than
  // max_body_bytes.
  if (length > limits_.max_body_bytes) return fail(ParseError::body_too_large);
  head_.clear();
  body_remaining_ = static_cast<std::size_t>(length);
  request_.body.reserve(body_remaining_);
  state_ = body_remaining_ == 0 ? ParseState::complete : ParseState::body;
}

Request RequestParser::take() {
  // Moving leaves plain members such as expect_continue at their old values, so request_ is
  // replaced by a fresh one. Call this only when complete(): earlier it would hand out a partial
  // request.
  Request out = std::move(request_);
  request_ = Request{};
  head_.clear();
  body_remaining_ = 0;
  state_ = ParseState::head;
  return out;
}

}  // namespace devserver::http
