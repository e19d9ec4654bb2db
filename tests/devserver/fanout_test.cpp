// The fan-out's shared path in memory: the media server with transports that record what it
// writes, players and a publisher on the engine's client sessions. Chunks shared between
// players, the pieces a connection queues, and players that fall behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "devserver/base/event_log.hpp"
#include "devserver/media/fanout_message.hpp"
#include "devserver/media/media_server.hpp"
#include "devserver/media/outgoing_bytes.hpp"
#include "rtmp/client_session.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using media::SharedBytes;

/// Records every byte the server writes. A stalled one holds them as unsent (a peer that
/// reads nothing) until it is let go.
struct MemoryTransport final : media::Transport {
  Bytes unread;
  std::vector<const std::uint8_t*> shared;  // buffers written as shared, in order
  bool stalled = false;
  bool closed = false;
  int sends = 0;  // rounds sent at once
  int soon = 0;   // rounds that may wait for more

  void write(std::vector<std::uint8_t>& bytes) override {
    unread.insert(unread.end(), bytes.begin(), bytes.end());
    bytes.clear();
  }
  void write_shared(const SharedBytes& bytes) override {
    shared.push_back(bytes.bytes().data());
    unread.insert(unread.end(), bytes.bytes().begin(), bytes.bytes().end());
  }
  void send() override { ++sends; }
  void send_soon() override { ++soon; }
  std::size_t queued_bytes() const override { return stalled ? unread.size() : 0; }
  void close() override { closed = true; }
};

struct Peer {
  explicit Peer(rtmp::HandshakeKind kind)
      : session([kind] {
          rtmp::ClientConfig c;
          c.handshake = kind;
          c.client_methods = {"callSuccess"};
          return c;
        }()) {}
  MemoryTransport transport;
  rtmp::ClientSession session;
  media::ClientId id = 0;
  std::uint32_t stream = 0;
  std::vector<rtmp::MediaEvent> media;
  std::vector<std::size_t> data_before;  // per data message: how many media messages came first
  std::vector<rtmp::Event> others;
};

class Fanout : public ::testing::Test {
 protected:
  Fanout() : log_([](std::string_view) {}), server_(config_, log_, sessions_) {}

  Peer& add(rtmp::HandshakeKind kind = rtmp::HandshakeKind::plain) {
    peers_.push_back(std::make_unique<Peer>(kind));
    Peer& p = *peers_.back();
    p.id = server_.add_client(p.transport, media::Carrier::tcp, "127.0.0.1:1935");
    p.session.start();
    return p;
  }

  /// Moves bytes both ways until both sides are quiet (stalled peers read nothing).
  void pump() {
    for (int round = 0; round < 100; ++round) {
      bool moved = false;
      for (auto& p : peers_) {
        if (p->session.has_output()) {
          const Bytes out = p->session.take_output();
          server_.receive(p->id, out);
          moved = true;
        }
        if (!p->transport.stalled && !p->transport.unread.empty()) {
          const Bytes in = std::move(p->transport.unread);
          p->transport.unread.clear();
          p->session.receive(in);
          moved = true;
        }
        while (auto e = p->session.poll_event()) {
          if (auto* m = std::get_if<rtmp::MediaEvent>(&*e)) {
            p->media.push_back(std::move(*m));
          } else if (std::holds_alternative<rtmp::DataEvent>(*e)) {
            p->data_before.push_back(p->media.size());
          } else if (auto* c = std::get_if<rtmp::StreamCreatedEvent>(&*e)) {
            p->stream = c->stream_id;
          } else {
            p->others.push_back(std::move(*e));
          }
        }
      }
      if (!moved) return;
    }
  }

  void connect(Peer& p, const std::string& app) {
    rtmp::ConnectOptions o;
    o.app = app;
    o.tc_url = "rtmp://127.0.0.1/" + app;
    ASSERT_FALSE(p.session.connect(o));
    pump();
    p.session.create_stream();
    pump();
    ASSERT_NE(p.stream, 0u);
  }

  Peer& publisher() {
    Peer& p = add();
    connect(p, "live_receiver");
    EXPECT_FALSE(p.session.publish(p.stream, with_key("cam", "Key-cam")));
    pump();
    return p;
  }

  Peer& player(rtmp::HandshakeKind kind) {
    Peer& p = add(kind);
    connect(p, "live_zadmin");
    EXPECT_FALSE(p.session.play(p.stream, with_key("cam", config_.monitor_key)));
    pump();
    return p;
  }

  Config config_ = [] {
    Config c = test_config();
    c.limits.player_queue_bytes = 64 * 1024;
    c.limits.client_queue_close_bytes = 64 * 1024 * 1024;
    return c;
  }();
  EventLog log_;
  media::SignInSessions sessions_;
  media::MediaServer server_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

/// Frame i: a key frame every 10, 6000 bytes (more than one 4096-byte chunk), its number in it.
Bytes video_frame(std::uint32_t i) {
  Bytes b(6000, static_cast<std::uint8_t>(i));
  b[0] = i % 10 == 0 ? 0x17 : 0x27;
  b[1] = 0x01;
  b[2] = static_cast<std::uint8_t>(i >> 8);
  b[3] = static_cast<std::uint8_t>(i);
  return b;
}
Bytes audio_frame(std::uint32_t i) {
  Bytes b(200, static_cast<std::uint8_t>(~i));
  b[0] = 0xAF;
  b[1] = 0x01;
  return b;
}
const Bytes avc_header = {0x17, 0x00, 0,    0,    0,    0x01, 0x42, 0xC0, 0x1E, 0xFF,
                          0xE1, 0x00, 0x02, 0x67, 0x42, 0x01, 0x00, 0x02, 0x68, 0xCE};
const Bytes aac_header = {0xAF, 0x00, 0x12, 0x10};

TEST_F(Fanout, PlayersThatKeepUpGetEveryFrameWhileAStalledOneDropsAndRestartsAtAKeyFrame) {
  Peer& pub = publisher();
  pub.session.send_video(pub.stream, 0, avc_header);
  pub.session.send_audio(pub.stream, 0, aac_header);
  Peer& plain = player(rtmp::HandshakeKind::plain);
  Peer& digest = player(rtmp::HandshakeKind::digest);
  Peer& rtmpe = player(rtmp::HandshakeKind::rtmpe);
  Peer& slow = player(rtmp::HandshakeKind::plain);
  const std::size_t shared_before = plain.transport.shared.size();

  constexpr std::uint32_t frames = 200;
  std::size_t most_held = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    slow.transport.stalled = i >= 20 && i < 120;
    // New metadata goes through each player's own session, the frame after it as shared
    // chunks: in that order.
    if (i == 50) pub.session.send_metadata(pub.stream, rtmp::amf::Value::ecma_array({{"n", 1}}));
    pub.session.send_video(pub.stream, i * 40, video_frame(i));
    pub.session.send_audio(pub.stream, i * 40 + 20, audio_frame(i));
    pump();
    most_held = std::max(most_held, slow.transport.unread.size());
  }

  // Every frame, whole and in order with its time, through the shared chunks (plain, digest)
  // and through a session of its own (RTMPE, which encrypts per player).
  for (Peer* p : {&plain, &digest, &rtmpe}) {
    ASSERT_EQ(p->media.size(), 2 + 2 * frames);
    EXPECT_EQ(p->media[0].payload, avc_header);
    EXPECT_EQ(p->media[1].payload, aac_header);
    for (std::uint32_t i = 0; i < frames; ++i) {
      const auto& v = p->media[2 + 2 * i];
      const auto& a = p->media[3 + 2 * i];
      ASSERT_EQ(v.type, rtmp::MessageType::video) << i;
      EXPECT_EQ(v.timestamp_ms, i * 40);
      EXPECT_EQ(v.payload, video_frame(i)) << i;
      ASSERT_EQ(a.type, rtmp::MessageType::audio) << i;
      EXPECT_EQ(a.timestamp_ms, i * 40 + 20);
      EXPECT_EQ(a.payload, audio_frame(i)) << i;
    }
  }
  for (Peer* p : {&plain, &digest, &rtmpe}) {
    ASSERT_FALSE(p->data_before.empty());
    EXPECT_EQ(p->data_before.back(), 2u + 2 * 50);
  }
  // The two plain players were sent the very same buffers; the encrypted one none.
  // (The sequence headers went ahead of the first key frame.)
  EXPECT_EQ(plain.transport.shared.size() - shared_before, 2 + 2 * frames);
  EXPECT_EQ(plain.transport.shared, digest.transport.shared);
  EXPECT_TRUE(rtmpe.transport.shared.empty());

  // The stalled player held about its queue limit at most, then lost frames; each jump lands
  // on a key frame, and from its release on it had every frame again.
  EXPECT_LT(most_held, config_.limits.player_queue_bytes + 8 * 1024);
  EXPECT_LT(slow.media.size(), plain.media.size());
  EXPECT_FALSE(slow.transport.closed);
  std::vector<std::uint32_t> seen;
  for (const auto& m : slow.media) {
    if (m.type == rtmp::MessageType::video && m.payload[1] == 0x01)
      seen.push_back(std::uint32_t{m.payload[2]} << 8 | m.payload[3]);
  }
  ASSERT_GT(seen.size(), 80u);
  EXPECT_LT(seen.size(), static_cast<std::size_t>(frames));
  for (std::size_t k = 1; k < seen.size(); ++k) {
    if (seen[k] != seen[k - 1] + 1) {
      EXPECT_EQ(seen[k] % 10, 0u) << "restarts at a key frame";
    }
  }
  const auto release = std::find(seen.begin(), seen.end(), 120u);
  ASSERT_NE(release, seen.end());
  EXPECT_EQ(static_cast<std::size_t>(seen.end() - release), frames - 120u);
  EXPECT_EQ(seen.back(), frames - 1);
}

TEST_F(Fanout, SoundWaitsForTheNextPictureOnlyWhenTheStreamHasPictures) {
  Peer& pub = publisher();
  Peer& p = player(rtmp::HandshakeKind::plain);
  // Per message whether the player's connection is told to send at once, that it may wait, or
  // nothing (sequence headers wait in the relay for the first frame after them).
  enum class Out { none, now, soon };
  struct Step {
    bool video;
    Bytes payload;
    Out out;
  };
  const Step steps[] = {
      {false, aac_header, Out::none},     {false, audio_frame(0), Out::now},  // sound alone
      {true, avc_header, Out::none},      {true, video_frame(10), Out::now},  // and pictures
      {false, audio_frame(1), Out::soon}, {false, audio_frame(2), Out::soon},
      {true, video_frame(11), Out::now},  {false, audio_frame(3), Out::soon},
  };
  std::uint32_t at = 0;
  for (const Step& s : steps) {
    const int sends = p.transport.sends, soon = p.transport.soon;
    at += 20;
    if (s.video) {
      pub.session.send_video(pub.stream, at, s.payload);
    } else {
      pub.session.send_audio(pub.stream, at, s.payload);
    }
    pump();
    EXPECT_EQ(p.transport.sends > sends, s.out == Out::now) << at;
    EXPECT_EQ(p.transport.soon - soon, s.out == Out::soon ? 1 : 0) << at;
  }
  // Nothing reordered: each message as sent, sound before the picture it waited for.
  ASSERT_EQ(p.media.size(), std::size(steps));
  for (std::size_t i = 0; i < p.media.size(); ++i) EXPECT_EQ(p.media[i].payload, steps[i].payload);
}

TEST(FanoutMessage, ChunksOncePerChunkSizeAndStreamAndEachDecodesToTheMessage) {
  media::BufferPool pool;
  media::FanoutChunker chunker(pool);
  Bytes payload(10'000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  // Past the 24-bit timestamp field: the extended timestamp goes with every chunk.
  for (std::uint32_t ts : {1234u, 0x1234567u}) {
    media::FanoutMessage m(chunker, rtmp::MessageType::video, ts, payload);
    struct Shape {
      std::uint32_t chunk_size, stream_id;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, const std::uint8_t*> first;
    for (Shape s : {Shape{128, 1}, Shape{4096, 1}, Shape{4096, 2}, Shape{128, 1}, Shape{60000, 1},
                    Shape{4096, 1}}) {
      const SharedBytes& chunks = m.chunks(s.chunk_size, s.stream_id);
      auto [it, fresh] = first.emplace(std::pair{s.chunk_size, s.stream_id}, chunks.bytes().data());
      EXPECT_EQ(it->second, chunks.bytes().data()) << "asked again: the same bytes";
      if (!fresh) continue;
      rtmp::ChunkReader reader;
      ASSERT_FALSE(reader.set_chunk_size(s.chunk_size));
      struct Sink final : rtmp::MessageSink {
        std::vector<rtmp::MessageView> views;
        std::vector<Bytes> payloads;
        std::error_code on_message(const rtmp::MessageView& v) override {
          views.push_back(v);
          payloads.emplace_back(v.payload.begin(), v.payload.end());
          return {};
        }
      } sink;
      ASSERT_FALSE(reader.feed(chunks.bytes(), sink));
      ASSERT_EQ(sink.payloads.size(), 1u);
      EXPECT_EQ(sink.payloads[0], payload);
      EXPECT_EQ(sink.views[0].csid, rtmp::csid::video);
      EXPECT_EQ(sink.views[0].header.timestamp_ms, ts);
      EXPECT_EQ(sink.views[0].header.stream_id, s.stream_id);
      EXPECT_EQ(sink.views[0].header.type_id, 9);
    }
    EXPECT_EQ(m.encodings(), 4u);
  }
}

TEST(OutgoingBytes, PiecesGoOutInOrderAtEverySplitAndSharedBuffersGoBackToThePool) {
  media::BufferPool pool;
  const auto make = [&](std::uint8_t from, std::size_t n) {
    return pool.make([&](Bytes& b) {
      for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(from + i));
    });
  };
  for (std::size_t step : {1u, 3u, 7u, 100u, 5000u}) {
    SCOPED_TRACE(step);
    media::OutgoingBytes q;
    Bytes expected;
    {
      const SharedBytes a = make(10, 300), b = make(50, 40);
      const Bytes own1 = {1, 2, 3}, own2 = {4}, own3(500, 9);
      q.append(own1);
      q.append(own2);  // joins the piece before it
      q.append(a);
      q.append(b);
      q.append(own3);
      q.append(a);
      q.append(b, 15);  // the rest of a write the socket took in part
      for (auto piece :
           {std::span<const std::uint8_t>(own1), std::span<const std::uint8_t>(own2), a.bytes(),
            b.bytes(), std::span<const std::uint8_t>(own3), a.bytes(), b.bytes().subspan(15)})
        expected.insert(expected.end(), piece.begin(), piece.end());
      EXPECT_EQ(a.use_count(), 3u);
    }
    ASSERT_EQ(q.size(), expected.size());
    Bytes sent;
    while (!q.empty()) {
      // A socket that takes `step` bytes of the gathered pieces at a time.
      iovec v[4];
      const std::size_t n = q.gather(v, std::size(v));
      ASSERT_GT(n, 0u);
      std::size_t room = step;
      for (std::size_t i = 0; i < n && room > 0; ++i) {
        const std::size_t take = std::min(room, v[i].iov_len);
        const auto* p = static_cast<const std::uint8_t*>(v[i].iov_base);
        sent.insert(sent.end(), p, p + take);
        room -= take;
      }
      q.consume(step - room);
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(pool.idle(), 2u) << "both buffers back once sent";
  }
}

TEST(OutgoingBytes, ADrainedQueueGivesBackTheStorageOfABurst) {
  // A handshake's answer, then a burst of shared pieces: once sent, neither stays held by
  // every connection for its life.
  media::BufferPool pool(4);
  const SharedBytes piece = pool.make([](Bytes& b) { b.assign(100, 0x5A); });
  const Bytes answer(3073, 0x03);
  for (const int pieces : {0, 200}) {
    media::OutgoingBytes q;
    if (pieces == 0) q.append(answer);
    for (int i = 0; i < pieces; ++i) q.append(piece);
    ASSERT_FALSE(q.empty());
    q.consume(q.size());
    EXPECT_TRUE(q.empty());
    EXPECT_LT(q.storage_bytes(), 2048u) << pieces << " pieces";
  }
}

TEST(OutgoingBytes, AQueueThatNeverDrainsKeepsOrderAndDropsWhatWasSent) {
  media::BufferPool pool(4);
  media::OutgoingBytes q;
  std::uint32_t next_in = 0, next_out = 0;
  for (int round = 0; round < 5000; ++round) {
    const std::uint8_t own[] = {static_cast<std::uint8_t>(next_in++)};
    q.append(own);
    q.append(pool.make([&](Bytes& b) { b.push_back(static_cast<std::uint8_t>(next_in++)); }));
    // Half a piece behind all the time: the queue is never empty.
    iovec v[1];
    ASSERT_EQ(q.gather(v, 1), 1u);
    ASSERT_EQ(v[0].iov_len, 1u);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(v[0].iov_base),
              static_cast<std::uint8_t>(next_out++));
    q.consume(1);
  }
  EXPECT_EQ(q.size(), 5000u);
  EXPECT_LE(pool.idle(), 4u);
}

}  // namespace
}  // namespace devserver::test
