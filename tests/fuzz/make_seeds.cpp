// Writes the seed corpus of every fuzz target: make_seeds <corpus-dir>. The seeds are built
// with the engine's own encoders and from recorded client/server traffic, then committed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtmp/amf.hpp"
#include "rtmp/chunk.hpp"
#include "rtmp/client_session.hpp"
#include "rtmp/handshake.hpp"
#include "rtmp/rtmpt.hpp"
#include "rtmp/server_session.hpp"
#include "rtmp/shared_object.hpp"

namespace fs = std::filesystem;
using namespace rtmp;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path root;

// Replaces a file of the same name, but files whose seed was dropped or renamed stay behind.
// Binary mode keeps 0x0A bytes unchanged on platforms that translate line ends.
void write(const std::string& target, const std::string& name, const Bytes& data) {
  const fs::path dir = root / target;
  fs::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Adds the selector byte that the chunk, shared-object and session entries strip; without it they
// would lose the first real byte and parse the rest out of step.
Bytes with_prefix(std::uint8_t prefix, const Bytes& b) {
  Bytes out{prefix};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Random {
  std::uint64_t state = 77;
  void operator()(std::span<std::uint8_t> out) {
    for (auto& b : out) {
      state = state * 6364136223846793005ull + 1;
      // The top byte is used because the low bits of such a generator repeat quickly; bit 0 just
      // alternates.
      b = static_cast<std::uint8_t>(state >> 56);
    }
  }
};

// Nested arrays, a typed object, a date and XML in one tree take a decoder through many branches.
// Both tree seeds encode it, one as AMF0 and one as AMF3.
amf::Value sample() {
  return amf::Value::object({{"level", "status"},
                             {"code", "NetStream.Play.Start"},
                             {"description", "Started playing cam."},
                             {"n", 1.5},
                             {"list", amf::Value::strict_array({1, "x", nullptr})},
                             {"meta", amf::Value::ecma_array({{"width", 640}})},
                             {"typed", amf::Value::typed_object("C", {{"a", true}})},
                             {"when", amf::Value::date(1e12)},
                             {"xml", amf::Value::xml("<a/>")}});
}

void amf_seeds() {
  Bytes b;
  const std::vector<amf::Value> connect = {
      "connect", 1, amf::Value::object({{"app", "live"}, {"tcUrl", "rtmp://h/live"}})};
  amf::encode_amf0(connect, b);
  write("amf0", "connect", b);
  b.clear();
  amf::encode_amf0(sample(), b);
  write("amf0", "tree", b);
  // References, an AMF3 switch, a long string.
  write("amf0", "refs",
        {0x03, 0, 1,    'a',  0x05, 0,   0,   9,    0x0A, 0,    0,    0, 2, 0x07, 0, 0,   0x07,
         0,    0, 0x11, 0x06, 0x05, 'a', 'b', 0x11, 0x06, 0x00, 0x0C, 0, 0, 0,    2, 'h', 'i'});
  b.clear();
  amf::encode_amf3(sample(), b);
  write("amf3", "tree", b);
  write("amf3", "traits",
        {0x09, 0x07, 0x01, 0x0A, 0x13, 0x03, 'C', 0x03, 'a', 0x06, 0x03, 'x', 0x0A, 0x01, 0x06,
         0x04, 0x0A, 0x02});
  write("amf3", "vectors",
        {0x09, 0x09, 0x01, 0x0D, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    2,
         0x0F, 0x03, 0x00, 0x3F, 0xF0, 0,    0,    0,    0,    0,    0,    0x10, 0x03, 0x00,
         0x03, '*',  0x06, 0x03, 'a',  0x11, 0x03, 0x00, 0x04, 0x07, 0x06, 0x03, 'v'});
  write("amf3", "misc",
        {0x09, 0x0B, 0x01, 0x0C, 0x07, 1,   2,   3,    0x08, 0x01, 0,    0,    0,    0,   0,
         0,    0,    0,    0x0B, 0x05, '<', '>', 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x02});
}

void chunk_seeds() {
  // The messages vary the header forms. 300 bytes exceed RTMP's initial chunk size of 128 and need
  // continuation chunks; timestamps 0, 23 and 46 keep a constant step, which allows short headers;
  // 0x1000000 does not fit in 24 bits and needs the extended timestamp; chunk stream 70 takes a
  // two-byte basic header and 320 a three-byte one, as two bytes end at 319.
  ChunkWriter w;
  Bytes s;
  (void)w.write(3, {20, 0, 0}, Bytes(300, 1), s);
  (void)w.write(6, {8, 0, 1}, Bytes(50, 2), s);
  (void)w.write(6, {8, 23, 1}, Bytes(50, 3), s);
  (void)w.write(6, {8, 46, 1}, Bytes(50, 4), s);
  (void)w.write(7, {9, 0x1000000, 1}, Bytes(400, 5), s);
  (void)w.write(7, {9, 0x2000000, 1}, Bytes(400, 6), s);
  (void)w.write(320, {18, 5, 1}, Bytes(200, 7), s);
  (void)w.write(70, {18, 5, 1}, {}, s);
  (void)w.write(2, {1, 0, 0}, Bytes{0, 0, 0, 64}, s);
  // Follows the type 1 message that announces 64; a reader that had not yet seen it would cut the
  // chunks in the wrong place. The next 200 bytes split into 64, 64, 64 and 8.
  w.set_chunk_size(64);
  (void)w.write(3, {20, 0, 0}, Bytes(200, 9), s);
  (void)w.write(2, {2, 0, 0}, Bytes{0, 0, 0, 3}, s);
  // The same stream twice: selector 0 makes chunk_reader() use pieces of 1 byte, selector 4 pieces
  // of 5.
  write("chunk_reader", "mixed", with_prefix(0, s));
  write("chunk_reader", "mixed_split5", with_prefix(4, s));
}

void handshake_seeds() {
  for (auto kind : {HandshakeKind::plain, HandshakeKind::digest, HandshakeKind::rtmpe}) {
    ClientHandshakeOptions o;
    o.kind = kind;
    o.random = Random{};
    ClientHandshake client(o);
    Bytes c;
    // c must reach the server while it holds only C0 and C1. The client's feed() then extends the
    // same buffer, so c ends as the full client side.
    client.start(c);
    ServerHandshakeOptions so;
    so.random = Random{};
    ServerHandshake server(so);
    Bytes s;
    std::size_t used = 0;
    (void)server.feed(c, used, s);
    (void)client.feed(s, used, c);  // appends C2
    const std::string name = kind == HandshakeKind::plain    ? "plain"
                             : kind == HandshakeKind::digest ? "digest"
                                                             : "rtmpe";
    write("handshake", "c0c1c2_" + name, c);
    write("handshake", "s0s1s2_" + name, s);
  }
}

void so_seeds() {
  so::Message m{"test_so", 3, false, {}};
  // The defaults serve event types without a name or value. args and level are not covered, so the
  // send_message and status events are completed by hand below.
  auto ev = [](so::EventType t, std::string name = {}, amf::Value v = {}) {
    so::Event e;
    e.type = t;
    e.name = std::move(name);
    e.value = std::move(v);
    return e;
  };
  m.events = {ev(so::EventType::use_success),
              ev(so::EventType::clear),
              ev(so::EventType::change, "k", 1),
              ev(so::EventType::success, "k"),
              ev(so::EventType::remove, "k"),
              ev(so::EventType::use),
              ev(so::EventType::request_change, "p", "0.5,0.5"),
              ev(so::EventType::request_remove, "p"),
              ev(so::EventType::release)};
  so::Event send = ev(so::EventType::send_message, "remote_msg");
  send.args = {"stop_right_enter", "u_ch"};
  m.events.push_back(send);
  so::Event status = ev(so::EventType::status, "SharedObject.NoWriteAccess");
  status.level = "error";
  m.events.push_back(status);
  Bytes b;
  // Encoding and selector must agree: shared_object() reads bit 0 as the AMF3 flag, so 0 goes with
  // AMF0 here and 1 with AMF3 below.
  so::encode(m, false, b);
  write("shared_object", "all_events_amf0", with_prefix(0, b));
  b.clear();
  so::encode(m, true, b);
  write("shared_object", "all_events_amf3", with_prefix(1, b));
}

void rtmpt_seeds() {
  // Responses lie back to back, as on a kept-alive connection. rtmpt() offers the first to
  // on_open_reply(), so it carries a session id; the others are tunnel replies.
  Bytes r = rtmpt::serialize_response(200, text("ab12\n"));
  const Bytes send = rtmpt::serialize_response(200, Bytes{1, 3, 0, 0});
  r.insert(r.end(), send.begin(), send.end());
  // The chunk size 3 counts the byte 0x01, x and y. The escape ends at x, which is no hex digit; a
  // letter from a to f would be absorbed into it.
  const Bytes chunked =
      text("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n\x01xy\r\n0\r\n\r\n");
  r.insert(r.end(), chunked.begin(), chunked.end());
  write("rtmpt", "responses", r);
  // Reused for three requests. Sequence 1 is written before 0, so the server tunnel meets them out
  // of order, followed by an idle request with 2.
  rtmpt::Request q;
  (void)rtmpt::parse_path("/send/fz/1", q);
  q.body = {3, 1, 2};
  Bytes req = rtmpt::serialize_request(q, "h");
  (void)rtmpt::parse_path("/send/fz/0", q);
  const Bytes first = rtmpt::serialize_request(q, "h");
  req.insert(req.end(), first.begin(), first.end());
  (void)rtmpt::parse_path("/idle/fz/2", q);
  q.body = {0};
  const Bytes idle = rtmpt::serialize_request(q, "h");
  req.insert(req.end(), idle.begin(), idle.end());
  write("rtmpt", "requests", req);
}

// Records the chunk streams of a full plain session in both directions (handshakes cut off).
void session_seeds() {
  ClientConfig cc;
  cc.handshake = HandshakeKind::plain;
  cc.random = Random{};
  cc.client_methods = {"callSuccess"};
  ServerConfig sc;
  sc.random = Random{};
  ClientSession client(cc);
  ServerSession server(sc);
  Bytes to_server;
  Bytes to_client;
  // Carries bytes both ways and records each direction. One pass may not be enough, as replies
  // cause replies: C0 C1 brings S0 S1 S2, which brings C2. Rounds with nothing to carry add
  // nothing to the recordings.
  auto pump = [&] {
    for (int i = 0; i < 16; ++i) {
      Bytes a = client.take_output();
      to_server.insert(to_server.end(), a.begin(), a.end());
      server.receive(a);
      Bytes b = server.take_output();
      to_client.insert(to_client.end(), b.begin(), b.end());
      client.receive(b);
    }
  };
  client.start();
  ConnectOptions o;
  o.app = "live";
  o.args = {"u_ch"};
  (void)client.connect(o);
  pump();
  (void)server.accept_connect();
  const amf::Value arg[] = {"conn-1"};
  server.call("callSuccess", arg, false);
  server.send_ping(5);
  pump();
  // Needs its own round trip before publish() can name the stream; the later calls use the id 1
  // directly.
  client.create_stream();
  pump();
  (void)client.publish(1, "cam");
  pump();
  (void)server.accept_publish(1);
  (void)client.send_metadata(1, amf::Value::ecma_array({{"width", 320}}));
  (void)client.send_video(1, 0, Bytes(5000, 0x17));
  (void)client.send_audio(1, 20, Bytes{0xB2, 1, 2});
  (void)client.join_shared_object("test_so");
  pump();
  // Shared by both polling loops, so the join handled in the first is known when the slot change
  // and message arrive in the second.
  so::Registry reg;
  while (auto e = server.poll_event()) {
    if (auto* m = std::get_if<SharedObjectMessageEvent>(&*e)) {
      for (auto& d : reg.handle(1, m->message)) server.send_shared_object(d.message);
    }
  }
  (void)client.set_shared_slot("test_so", "k", "v");
  const amf::Value margs[] = {"hello"};
  (void)client.send_shared_message("test_so", "remote_msg", margs);
  pump();
  while (auto e = server.poll_event()) {
    if (auto* m = std::get_if<SharedObjectMessageEvent>(&*e)) {
      for (auto& d : reg.handle(1, m->message)) server.send_shared_object(d.message);
    }
  }
  (void)server.send_video(1, 40, Bytes(300, 0x27));
  (void)client.play(1, "cam");
  (void)client.close_stream(1);
  (void)client.delete_stream(1);
  pump();
  // Version byte plus two 1536-byte parts, 3073 bytes each way. The session entries do their own
  // handshake, so these bytes would be parsed as chunks if left in. Both recordings must be at
  // least this long.
  const std::size_t c_hs = 1 + 2 * 1536;
  const std::size_t s_hs = 1 + 2 * 1536;
  // Directions cross over: what the server sent is input for the client entry, and the reverse.
  // Selector 63 gives pieces of 64 bytes, 6 gives 7 and 2 gives 3.
  write("client_session", "server_traffic",
        with_prefix(63, Bytes(to_client.begin() + s_hs, to_client.end())));
  write("client_session", "server_traffic_split7",
        with_prefix(6, Bytes(to_client.begin() + s_hs, to_client.end())));
  write("server_session", "client_traffic",
        with_prefix(63, Bytes(to_server.begin() + c_hs, to_server.end())));
  write("server_session", "client_traffic_split3",
        with_prefix(2, Bytes(to_server.begin() + c_hs, to_server.end())));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus-dir>\n");
    return 2;
  }
  // Must be set before the seed functions run, since write() builds its paths from it.
  root = argv[1];
  amf_seeds();
  chunk_seeds();
  handshake_seeds();
  so_seeds();
  rtmpt_seeds();
  session_seeds();
  return 0;
}
