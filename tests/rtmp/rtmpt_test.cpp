#include <gtest/gtest.h>

#include "rtmp/rtmpt.hpp"
#include "session_pair.hpp"

namespace rtmp::rtmpt {
namespace {

using test::Bytes;
using test::bytes_of;

// One byte has to be enough to choose a handler before anything else is read. 'P' is how an HTTP
// POST begins.
TEST(Rtmpt, DetectsProtocolFromFirstByte) {
  EXPECT_EQ(detect_protocol(3), Protocol::rtmp);
  EXPECT_EQ(detect_protocol(6), Protocol::rtmpe);
  EXPECT_EQ(detect_protocol(9), Protocol::rtmpe);
  EXPECT_EQ(detect_protocol('P'), Protocol::http);
  EXPECT_EQ(detect_protocol(0x7F), Protocol::unknown);
}

TEST(Rtmpt, ParsesTunnelPaths) {
  // A path that is no tunnel request parses without error as `other`, while one that begins like a
  // tunnel request but has a bad id or number is an error. 4294967295 is the largest 32-bit
  // sequence, and one more must be refused instead of wrapping to 0.
  const struct {
    const char* path;
    RequestKind kind;
    const char* id;
    std::uint32_t seq;
    bool ok;
  } cases[] = {
      {"/fcs/ident2", RequestKind::ident2, "", 0, true},
      {"/open/1", RequestKind::open, "", 0, true},
      {"/send/Ab3_x/0", RequestKind::send, "Ab3_x", 0, true},
      {"/idle/abc/4294967295", RequestKind::idle, "abc", 4294967295u, true},
      {"/close/abc/7?x=1", RequestKind::close, "abc", 7, true},
      {"/index.html", RequestKind::other, "", 0, true},
      {"/send/abc", RequestKind::other, "", 0, false},
      {"/send/abc/4294967296", RequestKind::other, "", 0, false},
      {"/send/a..b/1", RequestKind::other, "", 0, false},
      {"/send//1", RequestKind::other, "", 0, false},
      {"/idle/abc/-1", RequestKind::other, "", 0, false},
  };
  for (const auto& c : cases) {
    Request r;
    const auto ec = parse_path(c.path, r);
    EXPECT_EQ(!ec, c.ok) << c.path;
    // Nothing is promised here about the fields of r after a failure, so they are compared only
    // for accepted paths.
    if (!c.ok) continue;
    EXPECT_EQ(r.kind, c.kind) << c.path;
    EXPECT_EQ(r.session_id, c.id) << c.path;
    EXPECT_EQ(r.sequence, c.seq) << c.path;
  }
}

TEST(Rtmpt, RequestsAndResponsesParseAtEverySplit) {
  Request req;
  ASSERT_FALSE(parse_path("/send/s1/3", req));
  // A parser that searched for a blank line again after the header would end this body too early.
  req.body = Bytes{0x03, 0x00, 0x0D, 0x0A, 0x0D, 0x0A, 0xFF};  // CRLFCRLF inside the body
  const Bytes wire_req = serialize_request(req, "127.0.0.1:8080");
  const Bytes wire_resp = serialize_response(200, Bytes{0x01, 0x02, 0x0D, 0x0A});
  // The cut runs from 0 to the full length inclusive, so either feed may be empty. The two feeds
  // together must yield one request.
  for (std::size_t cut = 0; cut <= wire_req.size(); ++cut) {
    RequestParser p;
    std::vector<Request> out;
    ASSERT_FALSE(p.feed(std::span(wire_req.data(), cut), out));
    ASSERT_FALSE(p.feed(std::span(wire_req.data() + cut, wire_req.size() - cut), out));
    ASSERT_EQ(out.size(), 1u) << cut;
    EXPECT_EQ(out[0].kind, RequestKind::send);
    EXPECT_EQ(out[0].session_id, "s1");
    EXPECT_EQ(out[0].sequence, 3u);
    EXPECT_EQ(out[0].body, req.body);
    EXPECT_TRUE(out[0].keep_alive);
  }
  // One parser takes both responses, so it must be back at its starting state after the first
  // body.
  ResponseParser p;
  std::vector<ResponseParser::Response> out;
  for (int i = 0; i < 2; ++i) {  // two on one keep-alive connection, byte by byte
    for (std::uint8_t b : wire_resp) ASSERT_FALSE(p.feed(std::span(&b, 1), out));
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].status, 200);
  EXPECT_EQ(out[1].body, (Bytes{0x01, 0x02, 0x0D, 0x0A}));
}

TEST(Rtmpt, ChunkedAndOddResponses) {
  // The first body is joined from chunks of 3 and 2 bytes, and ";ext" after a chunk size is
  // ignored. The second response has neither a length nor chunks and must end at its blank line,
  // not wait for the connection to close.
  const Bytes chunked = bytes_of(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n\x01xy\r\n2;ext\r\nzz\r\n0\r\n\r\n"
      "HTTP/1.0 404 Not Found\r\n\r\n");
  ResponseParser p;
  std::vector<ResponseParser::Response> out;
  for (std::uint8_t b : chunked) ASSERT_FALSE(p.feed(std::span(&b, 1), out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].body, bytes_of("\x01xyzz"));
  EXPECT_EQ(out[1].status, 404);
  EXPECT_TRUE(out[1].body.empty());

  HttpLimits small;
  // The oversized header is 120 bytes long with no end, so it must fail without waiting for one.
  // The other header blocks fit in 64 bytes and fail for their own reasons. A declared length of 5
  // against a limit of 4 is refused before any body byte arrives.
  small.max_header_bytes = 64;
  small.max_body_bytes = 4;
  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"garbage status", "HTTX/1.1 200 OK\r\n\r\n"},
      {"header too large", "HTTP/1.1 200 OK\r\nX: " + std::string(100, 'a')},
      {"body above limit", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n"},
  };
  for (const auto& c : bad) {
    ResponseParser q(small);
    std::vector<ResponseParser::Response> r;
    EXPECT_EQ(q.feed(bytes_of(c.text), r), Error::rtmpt_bad_message) << c.name;
    // Failure is permanent. Once the framing is broken the parser cannot know where the next
    // message starts, so even a well-formed response gets the same error.
    EXPECT_EQ(q.feed(bytes_of("HTTP/1.1 200 OK\r\n\r\n"), r), Error::rtmpt_bad_message) << c.name;
  }
}

TEST(Rtmpt, ClientTunnelRequestsAndReplies) {
  ClientTunnel t;
  EXPECT_EQ(t.open_request().path, "/open/1");
  // The id becomes part of later request paths, so one with dots and a slash is refused. Failed
  // replies leave the tunnel able to accept a good one, whose line ending is stripped.
  EXPECT_EQ(t.on_open_reply(200, bytes_of("../x\n")), Error::rtmpt_bad_message);
  EXPECT_EQ(t.on_open_reply(500, bytes_of("abc\n")), Error::rtmpt_bad_status);
  ASSERT_FALSE(t.on_open_reply(200, bytes_of("3f9a2\r\n")));
  EXPECT_EQ(t.session_id(), "3f9a2");
  // Send, idle and close requests share one counter, so the order of these three calls matters:
  // they take 0, 1 and 2.
  EXPECT_EQ(t.send_request(Bytes{3}).path, "/send/3f9a2/0");
  EXPECT_EQ(t.idle_request().path, "/idle/3f9a2/1");
  EXPECT_EQ(t.close_request().path, "/close/3f9a2/2");
  Bytes rtmp;
  // The first body byte is the polling interval and is kept apart from the RTMP data behind it. An
  // empty body lacks that byte and is therefore an error.
  ASSERT_FALSE(t.on_reply(200, Bytes{0x11, 7, 8}, rtmp));
  EXPECT_EQ(rtmp, (Bytes{7, 8}));
  EXPECT_EQ(t.interval(), 0x11);
  EXPECT_EQ(t.on_reply(200, Bytes{}, rtmp), Error::rtmpt_bad_message);
  EXPECT_EQ(t.on_reply(404, Bytes{1}, rtmp), Error::rtmpt_bad_status);
}

TEST(Rtmpt, ServerTunnelOrdersBodiesAndStepsTheInterval) {
  ServerTunnel t("s1");
  auto req = [](RequestKind k, std::uint32_t seq, Bytes body) {
    Request r;
    r.kind = k;
    r.session_id = "s1";
    r.sequence = seq;
    r.body = std::move(body);
    return r;
  };
  Bytes in;
  // Requests 2 and 1 arrive early and are held. When 0 comes in, all three are released in order:
  // {1, 2}, nothing for the idle request, then {3}.
  ASSERT_FALSE(t.accept(req(RequestKind::send, 2, {3}), in));
  ASSERT_FALSE(t.accept(req(RequestKind::idle, 1, {0}), in));
  EXPECT_TRUE(in.empty());
  ASSERT_FALSE(t.accept(req(RequestKind::send, 0, {1, 2}), in));
  EXPECT_EQ(in, (Bytes{1, 2, 3}));
  ASSERT_FALSE(t.accept(req(RequestKind::send, 1, {9}), in));  // repeat: ignored
  EXPECT_EQ(in, (Bytes{1, 2, 3}));
  Request other = req(RequestKind::send, 3, {});
  other.session_id = "zz";
  EXPECT_EQ(t.accept(other, in), Error::rtmpt_unknown_session);
  // The next number due is 3, so 1000 is too far ahead to be held.
  EXPECT_EQ(t.accept(req(RequestKind::send, 1000, {}), in), Error::rtmpt_bad_message);

  EXPECT_EQ(t.reply_body(Bytes{5}), (Bytes{1, 5}));
  std::vector<std::uint8_t> seen;
  // Among replies without data the ninth still carries 1, the tenth 3, the twentieth 5 and the
  // seventieth 0x21, which is 33. A reply with data puts the interval back to 1.
  for (int i = 0; i < 70; ++i) seen.push_back(t.reply_body({})[0]);
  EXPECT_EQ(seen[8], 1);
  EXPECT_EQ(seen[9], 3);
  EXPECT_EQ(seen[19], 5);
  EXPECT_EQ(seen.back(), 0x21);
  EXPECT_EQ(t.reply_body(Bytes{5})[0], 1);
}

// A peer that never sends sequence 0 gets no more held than the budgets allow, and what was
// held is counted out as it is applied, so an honest tunnel never runs into them.
TEST(Rtmpt, ServerTunnelHoldsEarlyBodiesWithinABudget) {
  auto send = [](std::uint32_t seq, std::size_t bytes) {
    Request r;
    r.kind = RequestKind::send;
    r.session_id = "s1";
    r.sequence = seq;
    r.body.assign(bytes, 0x2a);
    return r;
  };
  Bytes in;
  ServerTunnel bytes_budget("s1", 64, 1000);
  ASSERT_FALSE(bytes_budget.accept(send(1, 600), in));
  ASSERT_FALSE(bytes_budget.accept(send(1, 600), in));  // a repeat holds nothing more
  EXPECT_EQ(bytes_budget.accept(send(2, 401), in), Error::rtmpt_bad_message);

  ServerTunnel honest("s1", 64, 1000);
  for (std::uint32_t round = 0; round < 5; ++round) {
    const std::uint32_t base = round * 3;
    ASSERT_FALSE(honest.accept(send(base + 2, 400), in));
    ASSERT_FALSE(honest.accept(send(base + 1, 400), in));
    ASSERT_FALSE(honest.accept(send(base, 400), in));
  }
  EXPECT_EQ(in.size(), 15u * 400);
}

// A whole RTMP session carried over the HTTP framing in both directions.
TEST(Rtmpt, SessionThroughTheTunnel) {
  ClientSession client(test::client_config());
  ServerSession server(test::server_config());
  client.start();
  ClientTunnel ct;
  ResponseParser client_http;
  RequestParser server_http;
  std::optional<ServerTunnel> st;
  std::vector<Event> server_events;
  std::vector<Event> client_events;

  // One call is one HTTP exchange. The lambda returns nothing because ASSERT needs a void
  // function, and a failure inside leaves only the lambda.
  auto round_trip = [&](const Request& r) {
    std::vector<Request> requests;
    ASSERT_FALSE(server_http.feed(serialize_request(r, "127.0.0.1"), requests));
    ASSERT_EQ(requests.size(), 1u);
    Bytes reply;
    // The open exchange creates the server tunnel. Later requests dereference it without a check,
    // so open has to come first.
    if (requests[0].kind == RequestKind::open) {
      st.emplace("t1");
      reply = serialize_response(200, bytes_of("t1\n"));
    } else {
      Bytes in;
      ASSERT_FALSE(st->accept(requests[0], in));
      server.receive(in);
      while (auto e = server.poll_event()) server_events.push_back(std::move(*e));
      // The connect is accepted before take_output() below, so that the answer travels in this
      // same HTTP reply.
      for (auto& e : server_events) {
        if (std::holds_alternative<ConnectRequestEvent>(e)) {
          ASSERT_FALSE(server.accept_connect());
        }
      }
      server_events.clear();
      reply = serialize_response(200, st->reply_body(server.take_output()));
    }
    std::vector<ResponseParser::Response> responses;
    ASSERT_FALSE(client_http.feed(reply, responses));
    ASSERT_EQ(responses.size(), 1u);
    if (r.kind == RequestKind::open) {
      ASSERT_FALSE(ct.on_open_reply(responses[0].status, responses[0].body));
      // An open reply carries the session id, with no interval byte or RTMP data to unpack.
      return;
    }
    Bytes rtmp;
    ASSERT_FALSE(ct.on_reply(responses[0].status, responses[0].body, rtmp));
    client.receive(rtmp);
    while (auto e = client.poll_event()) client_events.push_back(std::move(*e));
  };

  round_trip(ct.open_request());
  ConnectOptions o;
  o.app = "live";
  ASSERT_FALSE(client.connect(o));
  // The server can speak only in replies, so the client polls with idle requests whenever it has
  // nothing to send. Ten exchanges are enough for the handshake and the connect.
  for (int i = 0; i < 10; ++i) {
    const Bytes out = client.take_output();
    round_trip(out.empty() ? ct.idle_request() : ct.send_request(out));
  }
  const auto statuses = test::take<StatusEvent>(client_events);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].code, "NetConnection.Connect.Success");
}

}  // namespace
}  // namespace rtmp::rtmpt
