/*
 * Checks an HTTP request parser by running one input through it twice, once in a single piece and
 * once in small ones, and requiring the same outcome. The first input byte sets the parser limits
 * and the piece size; the rest is the connection's byte stream, which may hold several requests in
 * a row. Requests from the single-piece run are also checked one by one for the properties their
 * users need. Any broken rule ends in an abort, while a parse error is a normal outcome that both
 * runs must share.
 */
#include "http_fuzz_entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devserver/http/http_parser.hpp"
#include "devserver/base/text_codec.hpp"

namespace devserver::fuzz {
namespace {

using http::ParseError;
using http::ParserLimits;
using http::Request;
using http::RequestParser;

// Aborts rather than returning an error, because libFuzzer records an input as failing when the
// process dies.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) broken(what);
}

// Requests completed before a parse error stay in the list, so they are compared too. `error`
// means something only when `failed` is set.
struct Outcome {
  std::vector<Request> requests;
  bool failed = false;
  ParseError error = ParseError::bad_request_line;
};

bool same(const Request& a, const Request& b) {
  return a.method == b.method && a.target == b.target && a.path == b.path && a.query == b.query &&
         a.version_minor == b.version_minor && a.headers == b.headers && a.body == b.body &&
         a.keep_alive == b.keep_alive && a.expect_continue == b.expect_continue;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.failed != b.failed || a.requests.size() != b.requests.size()) return false;
  if (a.failed && a.error != b.error) return false;
  for (std::size_t i = 0; i < a.requests.size(); ++i) {
    if (!same(a.requests[i], b.requests[i])) return false;
  }
  return true;
}

bool is_token_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_byte(c); });
}

/// What the rest of the devserver relies on in a request the parser handed out.
void check_request(const Request& r, const ParserLimits& limits) {
  check(is_token(r.method), "method is a token");
  check(!r.target.empty() && r.target.front() == '/', "target in origin form");
  // Reading as unsigned char makes bytes from 0x80 up fail the upper bound instead of turning
  // negative.
  for (unsigned char c : r.target) check(c > 0x20 && c < 0x7F, "target is visible ASCII");
  const auto q = r.target.find('?');
  // Without a '?', q is npos and substr gives the whole target. "/a?b=1" must give path "/a" and
  // query "b=1".
  check(r.path == r.target.substr(0, q), "path is the target before '?'");
  check(r.query == (q == std::string::npos ? std::string() : r.target.substr(q + 1)),
        "query is the target after '?'");
  check(r.version_minor == 0 || r.version_minor == 1, "HTTP/1.0 or HTTP/1.1");
  check(r.headers.size() <= limits.max_header_count, "header count within the limit");
  const std::string* length = nullptr;
  for (const http::Header& h : r.headers) {
    check(is_token(h.name), "header name is a token");
    check(!std::any_of(h.name.begin(), h.name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
          "header name in lower case");
    for (unsigned char c : h.value) {
      check((c >= 0x20 || c == '\t') && c != 0x7F, "header value without controls");
    }
    check(h.value.empty() || (h.value.front() != ' ' && h.value.front() != '\t' &&
                              h.value.back() != ' ' && h.value.back() != '\t'),
          "header value trimmed");
    check(h.name != "transfer-encoding", "no transfer coding accepted");
    if (h.name == "content-length" && !length) length = &h.value;
  }
  // Compares addresses, not text: header() must point at the first matching entry inside
  // r.headers, or be null when there is none.
  check(r.header("content-length") == length, "header() finds the first of a name");
  check(r.body.size() <= limits.max_body_bytes, "body within the limit");
  if (!length) check(r.body.empty(), "no body without a Content-Length");

  // The web service reads the query as a form, both ways it treats '+'.
  for (PlusMeans plus : {PlusMeans::space, PlusMeans::plus}) {
    const auto fields = parse_form(r.query, plus);
    // A query that does not parse as a form is a permitted outcome, so it is skipped.
    if (!fields) continue;
    for (const auto& [key, value] : *fields) {
      // Holds for both readings of '+' only if the encoder leaves neither a bare '+' for a plus
      // nor writes a space as '+'.
      check(percent_decode(percent_encode(key), plus) == key, "form key survives encoding");
      check(percent_decode(percent_encode(value), plus) == value, "form value survives encoding");
      const std::string html = html_escape(value);
      check(html.find_first_of("<>\"'") == std::string::npos, "escaped for HTML");
    }
  }
}

/// Feeds `bytes` in pieces of `step` as a connection does: unused bytes stay for the next
/// feed, each complete request is taken and parsing goes on with what follows it.
Outcome parse(std::string_view bytes, std::size_t step, const ParserLimits& limits) {
  Outcome out;
  RequestParser parser(limits);
  std::string pending;
  std::size_t offset = 0;
  while (true) {
    if (offset < bytes.size()) {
      const std::size_t n = std::min(step, bytes.size() - offset);
      pending.append(bytes.substr(offset, n));
      offset += n;
    }
    while (!pending.empty()) {
      // Can be less than pending when a request completes early; the remainder then starts the
      // next one.
      const std::size_t used = parser.feed(pending);
      check(used <= pending.size(), "feed uses at most what it was given");
      pending.erase(0, used);
      if (parser.failed()) {
        out.failed = true;
        out.error = parser.error();
        const int status = http::status_for(out.error);
        check(status == 400 || status == 413 || status == 431 || status == 501 || status == 505,
              "an error answers with a defined status");
        check(http::error_name(out.error) != "unknown", "an error has a name");
        return out;
      }
      if (parser.complete()) {
        out.requests.push_back(parser.take());
        check(parser.state() == http::ParseState::head, "take() starts over");
      } else {
        // This also keeps the inner loop from spinning on bytes the parser leaves unused.
        check(pending.empty(), "an unfinished request uses every byte");
      }
    }
    // Input that ends in mid-request is no failure; the unfinished request is just not in the
    // outcome.
    if (offset >= bytes.size()) return out;
  }
}

}  // namespace

int http_request(Input data) {
  if (data.empty()) return 0;
  const std::uint8_t control = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
  ParserLimits limits;
  // Small limits half of the time, so the limit paths are reached by short inputs.
  if (control & 0x80) {
    // For control 0x93: 64 + 3 * 16 = 112 header bytes, 1 header, 12 body bytes, and pieces of 4
    // below.
    limits.max_header_bytes = 64 + (control & 0x0F) * 16;
    limits.max_header_count = (control >> 4) & 0x07;
    limits.max_body_bytes = (control & 0x0F) * 4;
  }
  const std::size_t step = 1 + (control & 0x0F);

  const Outcome whole = parse(bytes, bytes.size() + 1, limits);
  // Checking one run is enough, since same() then holds the other to equal fields.
  for (const Request& r : whole.requests) check_request(r, limits);
  const Outcome pieces = parse(bytes, step, limits);
  check(same(whole, pieces), "pieces parse as the whole");
  return 0;
}

}  // namespace devserver::fuzz
