/*
 * Checks that the HTTP request parser gives the same result however a connection's bytes are cut
 * up. parse_pieces drives one RequestParser as a connection would: it feeds the buffered bytes,
 * drops those the parser used and takes a finished request before feeding on. Two parameterised
 * suites run tables of valid and malformed requests through it at each possible cut and compare
 * fields, errors and status codes. The remaining tests cover pipelining, header lookup, the wait
 * for a body and the head size limit, two of them calling the parser directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver/http/http_parser.hpp"

namespace devserver::http {
namespace {

// `error` means something only when `failed` is true; its starting value is no verdict. Requests
// finished before a failure stay in `requests`.
struct Parsed {
  std::vector<Request> requests;
  bool failed = false;
  ParseError error = ParseError::bad_request_line;
};

/// Feeds `pieces` one after another as a connection would, keeping unused bytes.
Parsed parse_pieces(const std::vector<std::string>& pieces, ParserLimits limits = {}) {
  Parsed out;
  RequestParser parser(limits);
  std::string pending;
  for (const std::string& piece : pieces) {
    pending += piece;
    // One piece can hold the end of one request and the start of the next, so feeding goes on
    // until the buffer is empty or the parser needs more bytes than it holds.
    while (!pending.empty()) {
      const std::size_t used = parser.feed(pending);
      pending.erase(0, used);
      if (parser.failed()) {
        out.failed = true;
        out.error = parser.error();
        return out;
      }
      // Tested before `used`, so a finished request is taken even if this feed used no bytes;
      // taking it readies the parser for what is left in `pending`.
      if (parser.complete()) {
        out.requests.push_back(parser.take());
      } else if (used == 0) {
        // Nothing used and nothing finished means the parser waits for more input. Offering the
        // same bytes again would loop forever, so they stay in `pending` until the next piece is
        // added.
        break;
      }
    }
  }
  return out;
}

void expect_same(const Request& a, const Request& b, const std::string& where) {
  EXPECT_EQ(a.method, b.method) << where;
  EXPECT_EQ(a.target, b.target) << where;
  EXPECT_EQ(a.path, b.path) << where;
  EXPECT_EQ(a.query, b.query) << where;
  EXPECT_EQ(a.version_minor, b.version_minor) << where;
  EXPECT_EQ(a.headers, b.headers) << where;
  EXPECT_EQ(a.body, b.body) << where;
  EXPECT_EQ(a.keep_alive, b.keep_alive) << where;
  EXPECT_EQ(a.expect_continue, b.expect_continue) << where;
}

// `raw` and `body` are std::string so that they can hold a zero byte. `name` becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct GoodCase {
  const char* name;
  std::string raw;
  const char* method;
  const char* path;
  const char* query;
  std::string body;
  bool keep_alive;
};

class GoodRequests : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodRequests, ParseTheSameAtEverySplitAndByteByByte) {
  const GoodCase& c = GetParam();
  const Parsed whole = parse_pieces({c.raw});
  ASSERT_FALSE(whole.failed) << error_name(whole.error);
  ASSERT_EQ(whole.requests.size(), 1u);
  const Request& r = whole.requests.front();
  EXPECT_EQ(r.method, c.method);
  EXPECT_EQ(r.path, c.path);
  EXPECT_EQ(r.query, c.query);
  EXPECT_EQ(r.body, c.body);
  EXPECT_EQ(r.keep_alive, c.keep_alive);

  // The bound is inclusive, so the first and last cuts leave one piece empty. The 18 bytes of "GET
  // / HTTP/1.0\r\n\r\n" give 19 runs, cut 0 to cut 18.
  for (std::size_t cut = 0; cut <= c.raw.size(); ++cut) {
    const Parsed split = parse_pieces({c.raw.substr(0, cut), c.raw.substr(cut)});
    ASSERT_FALSE(split.failed) << "split at " << cut;
    ASSERT_EQ(split.requests.size(), 1u) << "split at " << cut;
    expect_same(split.requests.front(), r, "split at " + std::to_string(cut));
  }
  // A single cut makes the parser pause once; one-byte pieces make it pause at all positions in
  // the same request, so state lost between feeds shows up here.
  std::vector<std::string> bytes;
  for (char ch : c.raw) bytes.emplace_back(1, ch);
  const Parsed single = parse_pieces(bytes);
  ASSERT_EQ(single.requests.size(), 1u);
  expect_same(single.requests.front(), r, "byte by byte");
}

INSTANTIATE_TEST_SUITE_P(
    Http, GoodRequests,
    ::testing::Values(
        GoodCase{"get", "GET /a/b?x=1&y=2 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/a/b", "x=1&y=2",
                 "", true},
        GoodCase{"post_form",
                 "POST /_vexa_standard/_api_apps/mobile.php HTTP/1.1\r\nHost: h\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                 "11\r\n\r\na=1&i=u&p=x",
                 "POST", "/_vexa_standard/_api_apps/mobile.php", "", "a=1&i=u&p=x", true},
        GoodCase{"http10_close_by_default", "GET / HTTP/1.0\r\n\r\n", "GET", "/", "", "", false},
        GoodCase{"http10_keep_alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET",
                 "/", "", "", true},
        GoodCase{"connection_close", "GET / HTTP/1.1\r\nConnection: foo, close\r\n\r\n", "GET", "/",
                 "", "", false},
        GoodCase{"bare_lf_and_blanks", "GET /x HTTP/1.1\nHost:   spaced   \n\n", "GET", "/x", "",
                 "", true},
        GoodCase{"leading_crlf", "\r\n\r\nGET /z HTTP/1.1\r\n\r\n", "GET", "/z", "", "", true},
        GoodCase{"rtmpt_binary_body",
                 "POST /send/abc/0 HTTP/1.1\r\nContent-Length: 4\r\n\r\n" +
                     std::string("\x03\x00\r\n", 4),
                 "POST", "/send/abc/0", "", std::string("\x03\x00\r\n", 4), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpParser, PipelinedRequestsComeOutInOrder) {
  const std::string raw =
      "POST /one HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /two HTTP/1.1\r\n\r\nGET /three "
      "HTTP/1.1\r\n\r\n";
  // Content-Length 3 is all that separates "abc" from the "GET" right behind it. One byte too many
  // or too few taken for the body would spoil the second request.
  for (std::size_t cut = 0; cut <= raw.size(); ++cut) {
    const Parsed p = parse_pieces({raw.substr(0, cut), raw.substr(cut)});
    ASSERT_EQ(p.requests.size(), 3u) << cut;
    EXPECT_EQ(p.requests[0].body, "abc");
    EXPECT_EQ(p.requests[1].path, "/two");
    EXPECT_EQ(p.requests[2].path, "/three");
  }
}

TEST(HttpParser, HeadersAreLowerCasedAndExpectContinueIsSeen) {
  const Parsed p = parse_pieces(
      {"POST /u HTTP/1.1\r\nX-Thing: A b\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\nz"});
  ASSERT_EQ(p.requests.size(), 1u);
  // Fatal on failure, because the next line dereferences the pointer. The name is looked up in
  // lower case, while the value "A b" keeps its capitals.
  ASSERT_NE(p.requests[0].header("x-thing"), nullptr);
  EXPECT_EQ(*p.requests[0].header("x-thing"), "A b");
  EXPECT_TRUE(p.requests[0].expect_continue);
}

TEST(HttpParser, AwaitingBodyIsReportedBeforeTheBody) {
  RequestParser parser;
  const std::string head = "POST /u HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
  EXPECT_EQ(parser.feed(head), head.size());
  EXPECT_TRUE(parser.awaiting_body());
  // Only the 5 announced bytes of the 10 offered are used; "extra" stays with the caller.
  EXPECT_EQ(parser.feed("12345extra"), 5u);
  EXPECT_TRUE(parser.complete());
  // A finished request that has not been taken accepts no more bytes, so the next request cannot
  // run into it.
  EXPECT_EQ(parser.feed("more"), 0u);
}

struct BadCase {
  const char* name;
  std::string raw;
  ParseError error;
  int status;
};

class BadRequests : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadRequests, FailWithTheirErrorAtEverySplit) {
  const BadCase& c = GetParam();
  // Small limits let short inputs cross them: a target of 300 letters against 256 header bytes,
  // five headers against four, and a length of 101 against 100.
  ParserLimits limits;
  limits.max_header_bytes = 256;
  limits.max_header_count = 4;
  limits.max_body_bytes = 100;
  for (std::size_t cut = 0; cut <= c.raw.size(); ++cut) {
    const Parsed p = parse_pieces({c.raw.substr(0, cut), c.raw.substr(cut)}, limits);
    ASSERT_TRUE(p.failed) << "split at " << cut;
    EXPECT_EQ(p.error, c.error) << "split at " << cut << ": " << error_name(p.error);
    EXPECT_TRUE(p.requests.empty());
  }
  EXPECT_EQ(status_for(c.error), c.status);
}

// The 20-digit length exceeds the largest 64-bit number, 18446744073709551615, and counts as
// malformed rather than too large. The length of 101 is refused from the head alone, as no body
// bytes follow it.
INSTANTIATE_TEST_SUITE_P(
    Http, BadRequests,
    ::testing::Values(
        BadCase{"garbage", "\x16\x03\x01 hello\r\n\r\n", ParseError::bad_request_line, 400},
        BadCase{"two_spaces", "GET  / HTTP/1.1\r\n\r\n", ParseError::bad_request_line, 400},
        BadCase{"absolute_target", "GET http://x/ HTTP/1.1\r\n\r\n", ParseError::bad_request_line,
                400},
        BadCase{"non_ascii_target", "GET /\xe3\x81\x82 HTTP/1.1\r\n\r\n",
                ParseError::bad_request_line, 400},
        BadCase{"no_version", "GET /\r\n\r\n", ParseError::bad_request_line, 400},
        BadCase{"http2", "GET / HTTP/2.0\r\n\r\n", ParseError::unsupported_version, 505},
        BadCase{"folded_header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", ParseError::bad_header,
                400},
        BadCase{"space_before_colon", "GET / HTTP/1.1\r\nA : b\r\n\r\n", ParseError::bad_header,
                400},
        BadCase{"no_colon", "GET / HTTP/1.1\r\nnocolon\r\n\r\n", ParseError::bad_header, 400},
        BadCase{"control_in_value", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", ParseError::bad_header,
                400},
        BadCase{"signed_length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                ParseError::bad_content_length, 400},
        BadCase{"two_lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                ParseError::bad_content_length, 400},
        BadCase{"huge_length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
                ParseError::bad_content_length, 400},
        BadCase{"body_too_large", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n",
                ParseError::body_too_large, 413},
        BadCase{"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                ParseError::unsupported_transfer_encoding, 501},
        BadCase{"too_many_headers",
                "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n",
                ParseError::too_many_headers, 431},
        BadCase{"head_too_large", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n",
                ParseError::header_too_large, 431}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpParser, EndlessHeadStopsAtTheLimitWithoutGrowing) {
  ParserLimits limits;
  limits.max_header_bytes = 1024;
  RequestParser parser(limits);
  const std::string chunk(100, 'x');
  // The cap of 100,000 bytes ends the loop if the limit is not enforced. In chunks of 100, ten
  // stay below 1024 and the eleventh crosses it, hence at most 1100 bytes fed.
  std::size_t fed = 0;
  while (!parser.failed() && fed < 100'000) fed += parser.feed(chunk);
  EXPECT_TRUE(parser.failed());
  EXPECT_EQ(parser.error(), ParseError::header_too_large);
  EXPECT_LE(fed, 1100u);
}

}  // namespace
}  // namespace devserver::http
