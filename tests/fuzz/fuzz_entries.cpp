/*
 * Turns one fuzz input into calls on the chunk reader, AMF codecs, handshakes, HTTP tunnels and
 * sessions, and aborts through check() when results contradict one another. Refused input is a
 * normal result: the codec entries return 0 on a decode error and hold only accepted input to
 * their round-trip checks. The chunk, shared-object and session entries strip the first byte as a
 * selector, so their seeds need that byte in front. The session entries complete a handshake
 * themselves, then feed the rest in steps and answer polled events so that later protocol states
 * are reached.
 */
#include "fuzz_entries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rtmp/amf.hpp"
#include "rtmp/chunk.hpp"
#include "rtmp/client_session.hpp"
#include "rtmp/handshake.hpp"
#include "rtmp/rtmpt.hpp"
#include "rtmp/server_session.hpp"
#include "rtmp/shared_object.hpp"

namespace rtmp::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Aborts because the entries' return value is 0 either way; libFuzzer reports the input when the
// process dies.
[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) broken(what);
}

// Deterministic randomness: fuzzing must be reproducible.
struct FixedRandom {
  // Must not be zero, since xorshift would then yield only zeros. A new FixedRandom{} starts here
  // again and repeats the same bytes.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  void operator()(std::span<std::uint8_t> out) {
    for (auto& b : out) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b = static_cast<std::uint8_t>(state);
    }
  }
};

struct Message {
  std::uint32_t csid;
  std::uint8_t type;
  std::uint32_t ts;
  std::uint32_t msid;
  Bytes payload;
  bool operator==(const Message&) const = default;
};

// Besides keeping messages, applies the two control messages that change how later chunks are
// parsed. This happens inside the callback because those chunks may already be in the same buffer.
// reader must be set before the first feed().
struct Recorder final : MessageSink {
  ChunkReader* reader = nullptr;
  std::vector<Message> messages;
  std::error_code on_message(const MessageView& m) override {
    messages.push_back({m.csid, m.header.type_id, m.header.timestamp_ms, m.header.stream_id,
                        Bytes(m.payload.begin(), m.payload.end())});
    if (m.header.type_id == 1 && m.payload.size() >= 4) {
      // Big-endian: payload 0, 0, 0, 64 gives 64.
      const std::uint32_t v = (std::uint32_t{m.payload[0]} << 24) |
                              (std::uint32_t{m.payload[1]} << 16) |
                              (std::uint32_t{m.payload[2]} << 8) | m.payload[3];
      return reader->set_chunk_size(v);
    }
    if (m.header.type_id == 2 && m.payload.size() >= 4) reader->abort(m.payload[3]);
    return {};
  }
};

// A few input bytes can declare a huge message; these limits, 1 MiB for one message and 4 MiB
// buffered, bound the cost.
ChunkLimits fuzz_limits() {
  ChunkLimits l;
  l.max_message_bytes = 1 << 20;
  l.max_buffered_bytes = 4 << 20;
  return l;
}

// Stops at the first error, but messages delivered before it still reach out and are compared.
// step must not be 0, or pos would never advance. With step 4, 10 bytes go in as 4, 4 and 2.
std::error_code read_chunks(Input data, std::size_t step, std::vector<Message>& out) {
  ChunkReader reader(fuzz_limits());
  Recorder r;
  r.reader = &reader;
  std::error_code ec;
  for (std::size_t pos = 0; pos < data.size() && !ec; pos += step) {
    ec = reader.feed(data.subspan(pos, std::min(step, data.size() - pos)), r);
  }
  out = std::move(r.messages);
  return ec;
}

}  // namespace

int chunk_reader(Input data) {
  if (data.empty()) return 0;
  // Gives 1 to 17: a first byte of 20 makes 1 + 3 = 4.
  const std::size_t step = 1 + data[0] % 17;
  data = data.subspan(1);
  std::vector<Message> whole;
  std::vector<Message> pieces;
  // A step longer than the data gives one feed() call, the reference for the split run.
  const auto e1 = read_chunks(data, data.size() + 1, whole);
  const auto e2 = read_chunks(data, step, pieces);
  check(e1 == e2, "chunk reader error depends on the split");
  check(whole == pieces, "chunk reader messages depend on the split");
  return 0;
}

int amf0(Input data) {
  amf::DecodeLimits limits;
  limits.max_decoded_bytes = 1 << 20;
  std::vector<amf::Value> values;
  const auto ec = amf::decode_amf0_all(data, values, limits);
  if (ec) return 0;
  Bytes again;
  amf::encode_amf0(values, again);
  std::vector<amf::Value> back;
  // Four times the first budget, so a value that barely fitted does not fail for its size alone.
  limits.max_decoded_bytes = 4 << 20;
  check(!amf::decode_amf0_all(again, back, limits), "re-encoded AMF0 does not decode");
  // AMF3 values inside 0x11 switches may change kind once (a ByteArray becomes a long
  // string); after that one pass the encoding must be stable.
  Bytes third;
  amf::encode_amf0(back, third);
  std::vector<amf::Value> back2;
  check(!amf::decode_amf0_all(third, back2, limits), "twice re-encoded AMF0 does not decode");
  check(back2 == back, "AMF0 round trip is not stable");
  // Finds the byte even inside a string, so some inputs without a switch skip this stricter check;
  // missing a real switch could abort on an allowed change.
  if (std::find(data.begin(), data.end(), std::uint8_t{0x11}) == data.end()) {
    check(back == values, "AMF0 round trip changed the values");
  }
  return 0;
}

int amf3(Input data) {
  amf::DecodeLimits limits;
  limits.max_decoded_bytes = 1 << 20;
  amf::Value v;
  std::size_t used = 0;
  if (amf::decode_amf3(data, v, used, limits)) return 0;
  check(used <= data.size(), "AMF3 consumed more than it was given");
  Bytes again;
  amf::encode_amf3(v, again);
  amf::Value back;
  limits.max_decoded_bytes = 4 << 20;
  check(!amf::decode_amf3(again, back, used, limits), "re-encoded AMF3 does not decode");
  // AMF3 has no typed-object/ECMA distinction on the way back; compare AMF0 images of
  // values whose kinds survive: encode both and compare bytes of a second round.
  Bytes third;
  amf::encode_amf3(back, third);
  // Compares encodings, not values: third encodes what again decoded to.
  check(third == again, "AMF3 round trip is not stable");
  return 0;
}

int handshake(Input data) {
  Bytes out;
  {
    ServerHandshakeOptions o;
    o.random = FixedRandom{};
    ServerHandshake server(o);
    std::size_t used = 0;
    const auto ec = server.feed(data, used, out);
    check(used <= data.size(), "server handshake consumed too much");
    // An error alone, or a handshake still short of bytes, passes; only being done despite an
    // error is a contradiction.
    check(!server.done() || !ec, "server handshake done with an error");
  }
  for (auto kind : {HandshakeKind::plain, HandshakeKind::digest, HandshakeKind::rtmpe}) {
    ClientHandshakeOptions o;
    o.kind = kind;
    o.random = FixedRandom{};
    ClientHandshake client(o);
    out.clear();
    client.start(out);
    std::size_t used = 0;
    (void)client.feed(data, used, out);
    check(used <= data.size(), "client handshake consumed too much");
  }
  return 0;
}

int shared_object(Input data) {
  if (data.empty()) return 0;
  const bool amf3 = (data[0] & 1) != 0;
  data = data.subspan(1);
  amf::DecodeLimits limits;
  limits.max_decoded_bytes = 1 << 20;
  so::Message m;
  if (so::decode(data, amf3, m, limits)) return 0;
  Bytes again;
  // Encoded as AMF0 whatever the input was, so an AMF3 body also tests the conversion; the decodes
  // below therefore pass false too.
  so::encode(m, false, again);
  so::Message back;
  limits.max_decoded_bytes = 4 << 20;
  check(!so::decode(again, false, back, limits), "re-encoded shared object does not decode");
  // AMF3 values may change kind once on the way to AMF0 (see amf0()); then it is stable.
  Bytes third;
  so::encode(back, false, third);
  so::Message back2;
  check(!so::decode(third, false, back2, limits), "twice re-encoded shared object does not decode");
  check(back2 == back, "shared object round trip is not stable");
  if (!amf3 && std::find(data.begin(), data.end(), std::uint8_t{0x11}) == data.end()) {
    check(back == m, "shared object round trip changed the message");
  }

  so::ClientObject obj(m.name);
  std::vector<so::SyncChange> changes;
  std::vector<so::Event> sends;
  std::vector<so::Event> statuses;
  obj.apply(m, changes, sends, statuses);
  so::Registry registry;
  (void)registry.handle(1, m);
  (void)registry.handle(2, m);
  // Both ids have handled the message by now, so 1 is released while the registry may still hold
  // state for 2.
  registry.release_all(1);
  return 0;
}

int rtmpt(Input data) {
  rtmpt::HttpLimits limits;
  limits.max_body_bytes = 1 << 16;
  {
    rtmpt::ResponseParser whole(limits);
    rtmpt::ResponseParser bytewise(limits);
    std::vector<rtmpt::ResponseParser::Response> a;
    std::vector<rtmpt::ResponseParser::Response> b;
    const auto ea = whole.feed(data, a);
    std::error_code eb;
    for (std::size_t i = 0; i < data.size() && !eb; ++i) eb = bytewise.feed(data.subspan(i, 1), b);
    check(a.size() == b.size(), "RTMPT responses depend on the split");
    for (std::size_t i = 0; i < a.size(); ++i) {
      check(a[i].status == b[i].status && a[i].body == b[i].body,
            "RTMPT response differs by split");
    }
    // Only whether an error occurred is compared, not which one.
    check(static_cast<bool>(ea) == static_cast<bool>(eb),
          "RTMPT response error depends on the split");
    rtmpt::ClientTunnel tunnel;
    Bytes rtmp;
    // Replies go to on_open_reply() until the tunnel is open and to on_reply() after that.
    for (const auto& r : a) {
      if (!tunnel.is_open()) {
        (void)tunnel.on_open_reply(r.status, r.body);
      } else {
        (void)tunnel.on_reply(r.status, r.body, rtmp);
      }
    }
  }
  {
    rtmpt::RequestParser parser(limits);
    std::vector<rtmpt::Request> requests;
    (void)parser.feed(data, requests);
    rtmpt::ServerTunnel tunnel("fz");
    Bytes in;
    for (auto& r : requests) {
      // Replaces the fuzzed id with the tunnel's own, so no request is turned away for naming
      // another session.
      r.session_id = "fz";
      if (r.kind == rtmpt::RequestKind::send || r.kind == rtmpt::RequestKind::idle ||
          r.kind == rtmpt::RequestKind::close) {
        (void)tunnel.accept(r, in);
        (void)tunnel.reply_body(r.body);
      }
    }
  }
  return 0;
}

namespace {

// The plain-handshake replies a client expects, so that fuzz bytes reach the chunk layer.
Bytes plain_reply(const Bytes& hello) {
  // A hello of C0 and C1, 1537 bytes, gives 1 + 1536 + 1536 = 3073 bytes. It must hold nothing
  // more, since the rest after its first byte is echoed, and must not be empty.
  Bytes reply;
  reply.push_back(3);
  reply.insert(reply.end(), 1536, 0);                         // S1: time 0, zero version
  reply.insert(reply.end(), hello.begin() + 1, hello.end());  // S2 = C1
  return reply;
}

void drain(Session& s) {
  while (s.poll_event()) {
  }
  (void)s.take_output();
}

}  // namespace

int client_session(Input data) {
  ClientConfig c;
  c.handshake = HandshakeKind::plain;
  c.random = FixedRandom{};
  c.client_methods = {"callSuccess"};
  c.limits.chunk = fuzz_limits();
  c.limits.amf.max_decoded_bytes = 1 << 20;
  ClientSession client(c);
  client.start();
  // Needs start() first, whose output holds the C1 to echo. connect() waits until the reply is in,
  // and drain() then discards its output.
  const Bytes reply = plain_reply(client.take_output());
  client.receive(reply);
  ConnectOptions o;
  o.app = "live";
  (void)client.connect(o);
  drain(client);
  // Split the rest by the first byte, so splits are explored too.
  if (data.empty()) return 0;
  const std::size_t step = 1 + data[0] % 64;
  data = data.subspan(1);
  for (std::size_t pos = 0; pos < data.size() && !client.is_closed(); pos += step) {
    client.receive(data.subspan(pos, std::min(step, data.size() - pos)));
    // Answers events between pieces, so later bytes meet the state earlier ones led to: a status
    // while connected asks for a stream, and once a reply creates it, the client publishes and
    // sends video.
    while (auto e = client.poll_event()) {
      if (auto* created = std::get_if<StreamCreatedEvent>(&*e)) {
        (void)client.publish(created->stream_id, "cam");
        (void)client.send_video(created->stream_id, 0, Bytes{0x17, 0, 0, 0, 0});
      } else if (auto* sync = std::get_if<StatusEvent>(&*e); sync && client.connected()) {
        (void)client.create_stream();
        (void)client.join_shared_object("test_so");
        (void)client.set_shared_slot("test_so", "k", 1);
      }
    }
    (void)client.take_output();
  }
  return 0;
}

int server_session(Input data) {
  ServerConfig c;
  c.random = FixedRandom{};
  c.limits.chunk = fuzz_limits();
  c.limits.amf.max_decoded_bytes = 1 << 20;
  ServerSession server(c);
  // A plain C0 C1 C2 first, so fuzz bytes reach the chunk layer.
  Bytes hello(1 + 2 * 1536, 0);
  // C2 stays zero instead of echoing S1, because it is sent before the server has answered.
  hello[0] = 3;
  server.receive(hello);
  drain(server);
  if (data.empty()) return 0;
  const std::size_t step = 1 + data[0] % 64;
  data = data.subspan(1);
  // Lives outside the loop, so objects used in one piece are known to later ones.
  so::Registry registry;
  for (std::size_t pos = 0; pos < data.size() && !server.is_closed(); pos += step) {
    server.receive(data.subspan(pos, std::min(step, data.size() - pos)));
    // Accepts requests at once, to reach the states behind them. Transaction id 0 expects no
    // reply, so such calls are left alone; received media goes back as video whatever its kind.
    while (auto e = server.poll_event()) {
      if (std::holds_alternative<ConnectRequestEvent>(*e)) {
        (void)server.accept_connect();
      } else if (auto* pub = std::get_if<PublishRequestEvent>(&*e)) {
        (void)server.accept_publish(pub->stream_id);
      } else if (auto* play = std::get_if<PlayRequestEvent>(&*e)) {
        (void)server.accept_play(play->stream_id);
      } else if (auto* so_msg = std::get_if<SharedObjectMessageEvent>(&*e)) {
        for (auto& d : registry.handle(1, so_msg->message)) server.send_shared_object(d.message);
      } else if (auto* call = std::get_if<CallEvent>(&*e); call && call->transaction_id != 0) {
        (void)server.fail_call(call->transaction_id, "no");
      } else if (auto* media = std::get_if<MediaEvent>(&*e)) {
        (void)server.send_video(media->stream_id, media->timestamp_ms, media->payload);
      }
    }
    (void)server.take_output();
  }
  return 0;
}

}  // namespace rtmp::fuzz
