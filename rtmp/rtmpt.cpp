// RTMPT codecs: tunnel paths, HTTP/1.1 framing, client and server tunnel state.

#include "rtmp/rtmpt.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace rtmp::rtmpt {

namespace {

// Turns HTTP/1.x byte streams into tunnel requests or responses and back, and keeps the sequence
// state at both ends of a tunnel. A feed call buffers its bytes, then parse_one runs parse_message
// until no whole message is left at the front. parse_message reads the headers, collects the body
// and hands both to a callback that builds the Request or Response. ClientTunnel must take the
// open reply first, because its later paths contain the session id, and it numbers requests as it
// builds them. ServerTunnel applies requests in that numbering and holds those that come early.
constexpr std::size_t max_session_id = 64;
// Must stay in ascending order: reply_body finds the current interval here and moves to its
// right-hand neighbour. The first entry is also what a reply with data resets to.
constexpr std::uint8_t interval_steps[] = {0x01, 0x03, 0x05, 0x09, 0x11, 0x21};

std::error_code bad() { return make_error_code(Error::rtmpt_bad_message); }

// Excludes '/', '?', spaces and control characters, so an id can neither split a request path nor
// break the HTTP start line it is placed in.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool valid_id(std::string_view id) {
  return !id.empty() && id.size() <= max_session_id && std::all_of(id.begin(), id.end(), id_char);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A '\r' is stripped only at the end, where a stray one can remain after splitting on CRLF.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Nineteen digits always fit in 64 bits, so the length check rules out overflow before conversion.
// from_chars stops quietly at the first foreign character, hence the end check: "12a" yields 12
// but is refused.
std::optional<std::uint64_t> parse_decimal(std::string_view s, std::uint64_t max) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// Eight digits cap the result at 0xFFFFFFFF, which keeps the size sums in decode_chunked from
// wrapping. A "0x" prefix is refused, since conversion stops at the 'x'.
std::optional<std::uint64_t> parse_hex(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void append(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

// The parts of one HTTP message both parsers need.
struct Head {
  // A view into the parser's buffer, valid only until parse_message erases the message; callbacks
  // must copy what they keep.
  std::string_view start_line;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  bool connection_close = false;
  bool connection_keep_alive = false;
};

// Expects the start line and header lines without the blank line that ends them. Headers other
// than the three tested below are ignored, but each non-empty line still needs a colon.
std::error_code parse_head(std::string_view text, Head& head, std::size_t max_body) {
  std::size_t line_end = text.find("\r\n");
  head.start_line = text.substr(0, line_end);
  std::size_t pos = line_end == std::string_view::npos ? text.size() : line_end + 2;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    const std::string_view line =
        text.substr(pos, end == std::string_view::npos ? text.npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 2;
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return bad();
    const std::string_view name = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-length")) {
      const auto n = parse_decimal(value, max_body);
      // A length above max_body fails here, before any of the body is waited for. Repeated headers
      // are tolerated only if they agree, because two different lengths would leave the end of the
      // message ambiguous.
      if (!n || (head.content_length && *head.content_length != *n)) return bad();
      head.content_length = n;
    } else if (iequals(name, "transfer-encoding")) {
      // The whole value must be "chunked"; a list such as "gzip, chunked" is refused because no
      // other coding can be undone here.
      if (!iequals(value, "chunked")) return bad();
      head.chunked = true;
    } else if (iequals(name, "connection")) {
      // Both flags are rewritten by each Connection header, so the last one decides. A value that
      // is neither word leaves both false.
      head.connection_close = iequals(value, "close");
      head.connection_keep_alive = iequals(value, "keep-alive");
    }
  }
  return {};
}

// Decodes a chunked body from `data`; `used` = bytes of the whole encoded body when complete.
std::error_code decode_chunked(std::string_view data, std::size_t max_body,
                               std::vector<std::uint8_t>& body, std::size_t& used, bool& complete) {
  // Decoding restarts at the first chunk on each call, so output from an earlier, incomplete
  // attempt must be dropped. Returning no error with `complete` still false means more bytes are
  // needed.
  complete = false;
  body.clear();
  std::size_t pos = 0;
  for (;;) {
    // A size line (hex size and extensions) is short; the same limit applies whether or
    // not its end has arrived yet, so the outcome does not depend on how bytes are split.
    constexpr std::size_t max_size_line = 32;
    const std::size_t line_end = data.find("\r\n", pos);
    if (line_end == std::string_view::npos) {
      // With no CRLF yet, 33 bytes may still be a 32-character line whose '\r' has arrived without
      // its '\n'; 34 cannot be.
      return data.size() - pos > max_size_line + 1 ? bad() : std::error_code{};  // + a pending CR
    }
    if (line_end - pos > max_size_line) return bad();
    std::string_view size_text = data.substr(pos, line_end - pos);
    size_text = trim(size_text.substr(0, size_text.find(';')));
    const auto size = parse_hex(size_text);
    if (!size) return bad();
    pos = line_end + 2;
    // For "4\r\nabcd\r\n0\r\n\r\n" the first chunk moves pos from 3 to 9, the zero size line moves
    // it to 12, and the final CRLF gives used = 14.
    if (*size == 0) {
      // Trailers are not used by tunnels: expect the final CRLF.
      if (data.size() - pos < 2) return {};
      if (data.substr(pos, 2) != "\r\n") return bad();
      used = pos + 2;
      complete = true;
      return {};
    }
    // Checked before waiting for the data, so an oversized chunk is refused on its size line
    // alone. The limit covers the sum of all chunks.
    if (body.size() + *size > max_body) return bad();
    // The extra 2 is the CRLF after the data; waiting for it lets the check below read both bytes.
    if (data.size() - pos < *size + 2) return {};
    body.insert(body.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                data.begin() + static_cast<std::ptrdiff_t>(pos + *size));
    pos += *size;
    if (data.substr(pos, 2) != "\r\n") return bad();
    pos += 2;
  }
}

// Splits one complete message off the front of `buffer`. Sets `progressed` when it did.
template <class OnMessage>
std::error_code parse_message(std::vector<std::uint8_t>& buffer, const HttpLimits& limits,
                              bool& progressed, OnMessage&& on_message) {
  // Stays false when the message is incomplete, which ends the loop in feed without an error. The
  // buffer is then left untouched and parsed again from its start on the next feed.
  progressed = false;
  const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  const std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    return buffer.size() > limits.max_header_bytes ? bad() : std::error_code{};
  }
  if (head_end + 4 > limits.max_header_bytes) return bad();
  Head head;
  // The + 2 keeps the CRLF of the last header line but leaves out the blank line.
  if (auto ec = parse_head(text.substr(0, head_end + 2), head, limits.max_body_bytes)) return ec;
  const std::size_t body_start = head_end + 4;
  std::vector<std::uint8_t> body;
  std::size_t total = 0;
  // Chunked framing takes precedence: a Content-Length in the same head is validated by parse_head
  // but not used to find the end.
  if (head.chunked) {
    std::size_t used = 0;
    bool complete = false;
    if (auto ec =
            decode_chunked(text.substr(body_start), limits.max_body_bytes, body, used, complete))
      return ec;
    if (!complete) return {};
    total = body_start + used;
  } else {
    // Without either header the body counts as empty, and the next message starts right after the
    // head.
    const std::size_t length = head.content_length.value_or(0);
    if (buffer.size() - body_start < length) return {};
    body.assign(buffer.begin() + static_cast<std::ptrdiff_t>(body_start),
                buffer.begin() + static_cast<std::ptrdiff_t>(body_start + length));
    total = body_start + length;
  }
  // The callback must run before the erase, since the head's views point into the buffer. If it
  // fails, the message stays there, and feed stores the error so it is not parsed again.
  if (auto ec = on_message(head, std::move(body))) return ec;
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(total));
  progressed = true;
  return {};
}

}  // namespace

// The letter range covers the first byte of an HTTP method such as POST. The accepted values do
// not overlap, so one byte is enough to decide.
Protocol detect_protocol(std::uint8_t first_byte) noexcept {
  if (first_byte == 3) return Protocol::rtmp;
  if (first_byte == 6 || first_byte == 8 || first_byte == 9) return Protocol::rtmpe;
  if (first_byte >= 'A' && first_byte <= 'Z') return Protocol::http;
  return Protocol::unknown;
}

// Clears id and sequence first, so a reused Request carries nothing over from an earlier path. An
// unfamiliar path is no error: it returns success with kind `other`, leaving the answer to the
// caller.
std::error_code parse_path(std::string_view path, Request& out) {
  path = path.substr(0, path.find('?'));
  out.path = std::string(path);
  out.session_id.clear();
  out.sequence = 0;
  if (path == "/fcs/ident2" || path == "/fcs/ident") {
    out.kind = RequestKind::ident2;
    return {};
  }
  if (path.rfind("/open/", 0) == 0) {
    out.kind = RequestKind::open;
    return {};
  }
  RequestKind kind = RequestKind::other;
  std::string_view rest;
  for (const auto& [prefix, k] : {std::pair{std::string_view("/send/"), RequestKind::send},
                                  std::pair{std::string_view("/idle/"), RequestKind::idle},
                                  std::pair{std::string_view("/close/"), RequestKind::close}}) {
    if (path.rfind(prefix, 0) == 0) {
      kind = k;
      rest = path.substr(prefix.size());
    }
  }
  if (kind == RequestKind::other) {
    out.kind = kind;
    return {};
  }
  // "/send/3f2a/7" leaves "3f2a/7" here: the slash at index 4 gives id "3f2a" and sequence 7.
  // Anything after the number, even another slash, makes parse_decimal fail.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return bad();
  const std::string_view id = rest.substr(0, slash);
  const auto seq = parse_decimal(rest.substr(slash + 1), 0xFFFFFFFFu);
  if (!valid_id(id) || !seq) return bad();
  out.kind = kind;
  out.session_id = std::string(id);
  out.sequence = static_cast<std::uint32_t>(*seq);
  return {};
}

// Uses only path and body; kind, id and sequence must already be part of the path. Content-Length
// is written even for an empty body, so the receiver can find the end.
std::vector<std::uint8_t> serialize_request(const Request& request, std::string_view host) {
  std::vector<std::uint8_t> out;
  out.reserve(200 + request.body.size());
  append(out, "POST ");
  append(out, request.path);
  append(out, " HTTP/1.1\r\nHost: ");
  append(out, host);
  append(out,
         "\r\nContent-Type: application/x-fcs\r\nUser-Agent: Shockwave Flash\r\n"
         "Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: ");
  append(out, std::to_string(request.body.size()));
  append(out, "\r\n\r\n");
  out.insert(out.end(), request.body.begin(), request.body.end());
  return out;
}

// Sends a status that reason() does not list with a generic phrase; ResponseParser reads only the
// number.
std::vector<std::uint8_t> serialize_response(int status, std::span<const std::uint8_t> body,
                                             bool keep_alive) {
  std::vector<std::uint8_t> out;
  out.reserve(160 + body.size());
  append(out, "HTTP/1.1 ");
  append(out, std::to_string(status));
  append(out, " ");
  append(out, reason(status));
  append(out, "\r\nContent-Type: application/x-fcs\r\nCache-Control: no-cache\r\nConnection: ");
  append(out, keep_alive ? "Keep-Alive" : "close");
  append(out, "\r\nContent-Length: ");
  append(out, std::to_string(body.size()));
  append(out, "\r\n\r\n");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// ---------------------------------------------------------------- parsers

std::error_code ResponseParser::feed(std::span<const std::uint8_t> bytes,
                                     std::vector<Response>& out) {
  // After a failure the message boundary is unknown, so the stored error is returned for all later
  // input and the parser cannot be reused.
  if (error_) return error_;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // One feed may complete several messages, so parsing repeats until one is incomplete. Messages
  // appended before an error remain in `out`.
  for (bool progressed = true; progressed && !buffer_.empty();) {
    if ((error_ = parse_one(progressed, out))) return error_;
  }
  return {};
}

std::error_code ResponseParser::parse_one(bool& progressed, std::vector<Response>& out) {
  return parse_message(buffer_, limits_, progressed,
                       [&out](const Head& head, std::vector<std::uint8_t> body) {
                         // "HTTP/1.1 200 OK"
                         const std::string_view line = head.start_line;
                         // The version fills indexes 0 to 7, the space is index 8 and the status
                         // digits are 9 to 11, hence the minimum of 12. The length test must
                         // precede line[8].
                         if (line.rfind("HTTP/1.", 0) != 0 || line.size() < 12 || line[8] != ' ')
                           return bad();
                         const auto status = parse_decimal(line.substr(9, 3), 999);
                         if (!status) return bad();
                         out.push_back(Response{static_cast<int>(*status), std::move(body)});
                         return std::error_code{};
                       });
}

std::error_code RequestParser::feed(std::span<const std::uint8_t> bytes,
                                    std::vector<Request>& out) {
  if (error_) return error_;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  for (bool progressed = true; progressed && !buffer_.empty();) {
    if ((error_ = parse_one(progressed, out))) return error_;
  }
  return {};
}

std::error_code RequestParser::parse_one(bool& progressed, std::vector<Request>& out) {
  return parse_message(
      buffer_, limits_, progressed, [&out](const Head& head, std::vector<std::uint8_t> body) {
        // "POST /send/id/3 HTTP/1.1"
        const std::string_view line = head.start_line;
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.rfind(' ');
        // The path is what lies between the first and last space; if they are the same space, a
        // part is missing.
        if (sp1 == std::string_view::npos || sp2 == sp1) return bad();
        const std::string_view method = line.substr(0, sp1);
        const std::string_view version = line.substr(sp2 + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad();
        Request r;
        if (auto ec = parse_path(line.substr(sp1 + 1, sp2 - sp1 - 1), r)) return ec;
        // The path is parsed before the method is looked at, so a malformed tunnel path is an
        // error for GET too, while a well-formed one is only reported as `other`.
        if (method != "POST") r.kind = RequestKind::other;
        r.body = std::move(body);
        // HTTP/1.1 connections persist unless closed explicitly; HTTP/1.0 ones close unless
        // keep-alive was asked for.
        r.keep_alive = version == "HTTP/1.1" ? !head.connection_close : head.connection_keep_alive;
        out.push_back(std::move(r));
        return std::error_code{};
      });
}

// ---------------------------------------------------------------- client tunnel

namespace {

Request tunnel_request(RequestKind kind, std::string path, std::vector<std::uint8_t> body,
                       std::string id = {}, std::uint32_t seq = 0) {
  Request r;
  r.kind = kind;
  r.path = std::move(path);
  r.body = std::move(body);
  r.session_id = std::move(id);
  r.sequence = seq;
  return r;
}

}  // namespace

Request ClientTunnel::open_request() const {
  return tunnel_request(RequestKind::open, "/open/1", {0});
}

std::error_code ClientTunnel::on_open_reply(int status, std::span<const std::uint8_t> body) {
  if (status != 200) return make_error_code(Error::rtmpt_bad_status);
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // The id may be followed by line ends, spaces or NULs, which valid_id would refuse.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\0')) {
    text.remove_suffix(1);
  }
  // The id goes into our request paths: accept only plain characters.
  if (!valid_id(text)) return bad();
  // State changes only after validation, so a failed reply leaves the previous id and numbering in
  // place.
  session_id_ = std::string(text);
  next_sequence_ = 0;
  return {};
}

// The number is used up when the request is built, so each one built has to reach the server: a
// gap makes accept hold everything after it. To retry, resend the same Request rather than
// building another.
Request ClientTunnel::send_request(std::span<const std::uint8_t> rtmp_bytes) {
  const std::uint32_t seq = next_sequence_++;
  return tunnel_request(RequestKind::send, "/send/" + session_id_ + "/" + std::to_string(seq),
                        std::vector<std::uint8_t>(rtmp_bytes.begin(), rtmp_bytes.end()),
                        session_id_, seq);
}

Request ClientTunnel::idle_request() {
  const std::uint32_t seq = next_sequence_++;
  return tunnel_request(RequestKind::idle, "/idle/" + session_id_ + "/" + std::to_string(seq), {0},
                        session_id_, seq);
}

Request ClientTunnel::close_request() {
  const std::uint32_t seq = next_sequence_++;
  return tunnel_request(RequestKind::close, "/close/" + session_id_ + "/" + std::to_string(seq),
                        {0}, session_id_, seq);
}

// A body of just the interval byte is valid and appends nothing. Existing contents of rtmp_bytes
// are kept.
std::error_code ClientTunnel::on_reply(int status, std::span<const std::uint8_t> body,
                                       std::vector<std::uint8_t>& rtmp_bytes) {
  if (status != 200) return make_error_code(Error::rtmpt_bad_status);
  if (body.empty()) return bad();  // every send/idle reply starts with the interval byte
  interval_ = body[0];
  rtmp_bytes.insert(rtmp_bytes.end(), body.begin() + 1, body.end());
  return {};
}

std::uint32_t ClientTunnel::suggested_poll_delay_ms() const noexcept {
  // 0x21 is described as about half a second between polls.
  const std::uint32_t units = interval_ == 0 ? 1 : interval_;
  // 0x21 is 33, giving 495 ms; the initial 1 gives 15 ms. Values from 67 upwards reach the
  // one-second cap.
  return std::min<std::uint32_t>(units * 15, 1000);
}

// ---------------------------------------------------------------- server tunnel

std::error_code ServerTunnel::accept(const Request& request, std::vector<std::uint8_t>& rtmp_in) {
  if (request.session_id != session_id_) return make_error_code(Error::rtmpt_unknown_session);
  if (request.kind != RequestKind::send && request.kind != RequestKind::idle &&
      request.kind != RequestKind::close) {
    return bad();
  }
  if (request.sequence < next_sequence_) return {};  // a repeat of something applied
  if (request.sequence > next_sequence_) {
    if (held_.contains(request.sequence)) return {};  // a repeat of something held
    if (request.sequence - next_sequence_ > max_held_ || held_.size() >= max_held_ ||
        request.body.size() > max_held_bytes_ - held_bytes_)
      return bad();
    held_bytes_ += request.body.size();
    held_.emplace(request.sequence, request);
    return {};
  }
  if (request.kind == RequestKind::send)
    rtmp_in.insert(rtmp_in.end(), request.body.begin(), request.body.end());
  ++next_sequence_;
  for (auto it = held_.find(next_sequence_); it != held_.end(); it = held_.find(next_sequence_)) {
    if (it->second.kind == RequestKind::send) {
      rtmp_in.insert(rtmp_in.end(), it->second.body.begin(), it->second.body.end());
    }
    held_bytes_ -= it->second.body.size();
    held_.erase(it);
    ++next_sequence_;
  }
  return {};
}

std::vector<std::uint8_t> ServerTunnel::reply_body(std::span<const std::uint8_t> rtmp_out) {
  // Data drops the interval straight to the shortest step, while idleness raises it gradually: the
  // 10th empty reply in a row already carries 0x03, and the 50th reaches 0x21.
  if (!rtmp_out.empty()) {
    empty_replies_ = 0;
    interval_ = interval_steps[0];
  } else if (++empty_replies_ % 10 == 0) {
    // Step the hint up after every ten empty replies in a row.
    const auto* it = std::find(std::begin(interval_steps), std::end(interval_steps), interval_);
    // At the last step there is no neighbour to move to, so the interval stays there.
    if (it != std::end(interval_steps) && it + 1 != std::end(interval_steps)) interval_ = *(it + 1);
  }
  std::vector<std::uint8_t> body;
  body.reserve(1 + rtmp_out.size());
  body.push_back(interval_);
  body.insert(body.end(), rtmp_out.begin(), rtmp_out.end());
  return body;
}

}  // namespace rtmp::rtmpt
