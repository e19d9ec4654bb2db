// The client against the engine's own server role, in process on 127.0.0.1: each scheme,
// the status semantics the controller relies on, shared objects, the publisher's queue.

#include <QTcpServer>

#include <gtest/gtest.h>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/fake_devices.hpp"
#include "tests/rtmp_interop/loopback_server.hpp"

namespace {

using namespace vexa::platform;
using vexa::platform::qt::MediaPacket;
using vexa::platform::qt::QtPublishedStream;
using vexa::platform::qt::QtRtmpService;
using vexa::test::LoopbackServer;
using vexa::test::wait_until;
using Strings = std::vector<std::string>;

std::string uri(const char* scheme, std::uint16_t port, const char* app = "live") {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/" + app;
}

// The system picks a free port and the listener goes with s, so a connection to the returned
// number finds nobody listening.
std::uint16_t unused_port() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();  // closed again when s goes
}

// Makes a frame that the server takes for H.264 picture data: the low four bits of 0x17 and 0x27
// are both 7, and the second byte is 1, where a configuration would have 0. The rest is filler.
// size must be at least 2, because the first two bytes are overwritten.
MediaPacket video(std::uint32_t ts, bool key, std::size_t size = 200) {
  MediaPacket p{MediaPacket::Kind::video, ts, std::vector<std::uint8_t>(size, 0x55)};
  p.payload[0] = key ? 0x17 : 0x27;
  p.payload[1] = 1;
  return p;
}

// Reaches the calls that only the Qt stream has, such as send_packet() and queued_bytes(). The
// cast is not checked, so s must come from a QtRtmpService connection.
QtPublishedStream* as_qt(const std::unique_ptr<PublishedStream>& s) {
  return static_cast<QtPublishedStream*>(s.get());
}

// A connection together with a record of what it reported. The callbacks capture this, so a Client
// must stay where it was built for as long as they can run.
struct Client {
  explicit Client(RtmpService& svc) : nc(svc.create_connection()) {
    nc->on_status = [this](const RtmpStatus& s) {
      log.push_back(s.code);
      last = s;
    };
    nc->client["callSuccess"] = [this](const AmfArgs& a) {
      // "?" marks a call that came without arguments, which keeps it apart from the empty string
      // of a call that never came.
      call_success = a.empty() ? "?" : a.front().text();
    };
  }
  bool has(std::string_view code) const {
    return std::find(log.begin(), log.end(), code) != log.end();
  }
  std::unique_ptr<RtmpConnection> nc;
  Strings log;
  RtmpStatus last;
  std::string call_success;
};

class Loopback : public ::testing::Test {
 protected:
  // Short enough for the unanswered connect in EachEndReportsOneStatus to time out within that
  // test's wait of 2000 ms.
  Loopback() { svc.set_connect_timeout_ms(800); }
  ~Loopback() override { vexa::test::spin_ms(20); }  // let posted tasks of dead objects run out
  vexa::test::QtQueue queue;
  vexa::test::ScriptedBridge bridge;
  // Holds pointers to queue and bridge, so it is declared after them and destroyed before them.
  QtRtmpService svc{&queue, &bridge};
};

// Connect, publish, play back and close over each scheme.
TEST_F(Loopback, EachSchemeConnectsPublishesPlaysAndCloses) {
  struct Case {
    const char* scheme;
    std::uint8_t c0;
    bool http_close = false;  // a tunnel server that answers each request on its own connection
  };
  for (const Case c :
       {Case{"rtmp", 3}, Case{"rtmpt", 3}, Case{"rtmpe", 6}, Case{"rtmpt", 3, true}}) {
    SCOPED_TRACE(std::string(c.scheme) + (c.http_close ? " closing" : ""));
    LoopbackServer::Options options;
    options.http_close_after_reply = c.http_close;
    LoopbackServer server(options);
    Client pub(svc), sub(svc);
    pub.nc->connect(uri(c.scheme, server.port()), {"user_ch"});
    sub.nc->connect(uri(c.scheme, server.port()));
    ASSERT_TRUE(wait_until([&] { return pub.nc->connected() && sub.nc->connected(); }));
    ASSERT_TRUE(wait_until(
        [&] { return pub.has("NetConnection.Connect.Success") && !pub.call_success.empty(); }));
    EXPECT_EQ(pub.last.description, "Connection succeeded.");
    EXPECT_EQ(pub.call_success, "conn-1");
    ASSERT_EQ(server.connects.size(), 2u);
    EXPECT_EQ(server.connects[0].app, "live");
    // The two requests may arrive in either order, so the sum is checked: one argument from pub
    // and none from sub.
    EXPECT_EQ(server.connects[0].args.size() + server.connects[1].args.size(), 1u);
    // One entry per client. For a tunnelled client it is the first byte inside the tunnel, not the
    // "P" of its HTTP request, so rtmpt expects 3 just as rtmp does.
    EXPECT_EQ(server.last_handshake_versions, (std::vector<std::uint8_t>{c.c0, c.c0}));

    auto ns = pub.nc->create_published_stream();
    Strings pub_status;
    ns->on_status = [&](const RtmpStatus& s) { pub_status.push_back(s.code); };
    ns->set_buffer_time(5);
    ns->publish("cam", "live");
    ASSERT_TRUE(wait_until([&] { return !pub_status.empty(); }));
    EXPECT_EQ(pub_status.front(), "NetStream.Publish.Start");
    EXPECT_EQ(server.published, Strings{"cam"});

    auto play = sub.nc->create_played_stream();
    Strings play_status;
    AmfValue metadata;
    play->on_status = [&](const RtmpStatus& s) { play_status.push_back(s.code); };
    play->on_metadata = [&](const AmfValue& m) { metadata = m; };
    play->set_buffer_time(0);
    play->play("cam");
    ASSERT_TRUE(wait_until([&] {
      return std::find(play_status.begin(), play_status.end(), "NetStream.Play.Start") !=
             play_status.end();
    }));
    // Sent after the player has started, so it arrives through the live relay and not from the
    // server's cache.
    ns->send("@setDataFrame",
             {"onMetaData", AmfValue::ecma_array({{"width", "640"}, {"framerate", 15}})});
    bridge.played.clear();
    // Timestamps run from 0 to 29 * 66 = 1914 ms, with key frames at i = 0 and i = 15.
    for (std::uint32_t i = 0; i < 30; ++i) as_qt(ns)->send_packet(video(i * 66, i % 15 == 0, 3000));
    ASSERT_TRUE(wait_until([&] { return bridge.played.size() == 30; })) << bridge.played.size();
    ASSERT_TRUE(metadata.find("width"));
    EXPECT_EQ(metadata.find("width")->text(), "640");
    EXPECT_EQ(bridge.played.back().timestamp_ms, 29u * 66);
    // The last frame has i = 29, and 29 % 15 is 14, so it is no key frame. The timestamp is not
    // part of the payload, so 0 will do here.
    EXPECT_EQ(bridge.played.back().payload, video(0, false, 3000).payload);
    EXPECT_GT(play->current_fps(), 0);
    if (c.http_close) {
      // Each answer ends its connection, so the next tunnel request needs a new one and the count
      // keeps growing.
      EXPECT_GT(server.http_connection_count(), 10u);  // two clients, many requests
    }
    EXPECT_EQ(ns->buffer_length(), 0);

    // A close reports Closed on a later turn, also to an object already destroyed.
    const int turns = queue.ran();
    pub.nc->close();
    EXPECT_FALSE(pub.has("NetConnection.Connect.Closed"));
    EXPECT_FALSE(pub.nc->connected());
    // The connection is destroyed below before its status arrives. The callback shares ownership
    // of this log, so it needs neither the connection nor the Client when it runs.
    auto log = std::make_shared<Strings>();
    sub.nc->on_status = [log](const RtmpStatus& s) { log->push_back(s.code); };
    sub.nc->close();
    sub.nc.reset();
    ASSERT_TRUE(
        wait_until([&] { return pub.has("NetConnection.Connect.Closed") && !log->empty(); }));
    EXPECT_GT(queue.ran(), turns);
    EXPECT_EQ(*log, Strings{"NetConnection.Connect.Closed"});
    // Leaves time for a second Closed to turn up, so that the count of 1 below means something.
    vexa::test::spin_ms(50);
    EXPECT_EQ(std::count(pub.log.begin(), pub.log.end(), "NetConnection.Connect.Closed"), 1);
    ns->publish("again");  // on a dead connection: nothing happens, nothing breaks
  }
}

// Every way a connection can end, with the one status it reports.
TEST_F(Loopback, EachEndReportsOneStatus) {
  const std::vector<std::uint8_t> garbage = {0x68, 0, 0, 0, 0, 0, 5, 20, 1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    LoopbackServer::ConnectAnswer answer;
    std::function<void(LoopbackServer&, Client&)> act;  // after the answer (or after connecting)
    // The complete log in order, not just a part of it; an empty list means that nothing may be
    // reported.
    Strings want;
  };
  const std::vector<Case> cases = {
      {"rejected, then dropped by the server",
       LoopbackServer::ConnectAnswer::reject,
       nullptr,
       {"NetConnection.Connect.Rejected", "NetConnection.Connect.Closed"}},
      {"no answer",
       LoopbackServer::ConnectAnswer::silent,
       nullptr,
       {"NetConnection.Connect.Failed"}},
      {"garbage before the answer",
       LoopbackServer::ConnectAnswer::silent,
       [&](LoopbackServer& s, Client&) { s.inject_all(garbage); },
       {"NetConnection.Connect.Failed"}},
      {"dropped after success",
       LoopbackServer::ConnectAnswer::accept,
       [](LoopbackServer& s, Client&) { s.drop_all(); },
       {"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}},
      {"garbage after success",
       LoopbackServer::ConnectAnswer::accept,
       [&](LoopbackServer& s, Client&) { s.inject_all(garbage); },
       {"NetConnection.Connect.Success", "NetConnection.Connect.Closed"}},
      {"closed before any answer",
       LoopbackServer::ConnectAnswer::silent,
       [](LoopbackServer&, Client& c) { c.nc->close(); },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server({c.answer});
    Client client(svc);
    client.nc->connect(uri("rtmp", server.port()));
    // Once the server has the connect request, the handshake is over. In the silent cases act()
    // therefore hits a client that is waiting for its answer.
    ASSERT_TRUE(wait_until([&] { return !server.connects.empty(); }));
    // Without this wait the drop or the garbage could overtake the answer, and Success would be
    // missing from the log.
    if (c.answer == LoopbackServer::ConnectAnswer::accept) {
      ASSERT_TRUE(wait_until([&] { return client.nc->connected(); }));
    }
    if (c.act) c.act(server, client);
    // With an empty want the condition can't become true, so the full 2000 ms pass as a test of
    // silence. The result is not checked here, since comparing the logs below shows more about a
    // failure.
    wait_until([&] { return client.log.size() >= c.want.size() && c.want.size() > 0; }, 2000);
    vexa::test::spin_ms(100);  // nothing more may follow
    EXPECT_EQ(client.log, c.want);
    EXPECT_FALSE(client.nc->connected());
  }
  // Nobody listening, and a URI the client cannot use.
  for (const std::string& target : {uri("rtmp", unused_port()), std::string("rtmp://bad host/live"),
                                    uri("rtmpt", unused_port())}) {
    SCOPED_TRACE(target);
    Client client(svc);
    client.nc->connect(target);
    EXPECT_TRUE(client.log.empty());  // never inside connect()
    // The wait covers the 800 ms connect timeout with room to spare, in case a target fails by
    // timeout and not at once.
    ASSERT_TRUE(wait_until([&] { return !client.log.empty(); }, 3000));
    vexa::test::spin_ms(50);
    EXPECT_EQ(client.log, Strings{"NetConnection.Connect.Failed"});
  }
}

// One client is plain and the other tunnelled, so the changes have to cross from one transport to
// the other. Messages for b wait in its session on the server until one of its requests fetches
// them.
TEST_F(Loopback, SharedObjectsSyncSetsDeletesSendsAndClears) {
  LoopbackServer server({});
  Client a(svc), b(svc);
  a.nc->connect(uri("rtmp", server.port()));
  b.nc->connect(uri("rtmpt", server.port()));
  ASSERT_TRUE(wait_until([&] { return a.nc->connected() && b.nc->connected(); }));
  auto so_a = a.nc->get_shared_object("test_so");
  auto so_b = b.nc->get_shared_object("test_so");
  std::vector<std::vector<SyncChange>> syncs_a, syncs_b;
  Strings sends;
  so_a->on_sync = [&](const std::vector<SyncChange>& c) { syncs_a.push_back(c); };
  so_b->on_sync = [&](const std::vector<SyncChange>& c) { syncs_b.push_back(c); };
  so_a->client["remote_msg"] = [&](const AmfArgs& args) {
    sends.push_back("a:" + args.at(1).text());
  };
  so_b->client["remote_msg"] = [&](const AmfArgs& args) {
    sends.push_back("b:" + args.at(1).text());
  };
  so_a->connect();
  so_b->connect();
  ASSERT_TRUE(wait_until([&] { return !syncs_a.empty() && !syncs_b.empty(); }));
  EXPECT_EQ(syncs_a.front().front().code, "clear");

  // Drops the syncs that came from joining, so that index 0 below is the first property change.
  syncs_a.clear();
  syncs_b.clear();
  so_a->set_property("u_ch;cam", "Streamed");
  so_a->set_property("level", 42);
  ASSERT_TRUE(wait_until([&] { return syncs_a.size() >= 2 && syncs_b.size() >= 2; }));
  // The same change is reported differently to each side: the client that set the property gets
  // "success", the other one "change". Neither sync carries the old value.
  EXPECT_EQ(syncs_a[0], (std::vector<SyncChange>{{"success", "u_ch;cam", {}}}));
  EXPECT_EQ(syncs_b[0], (std::vector<SyncChange>{{"change", "u_ch;cam", {}}}));
  EXPECT_EQ(so_b->data(), (AmfSlots{{"level", 42}, {"u_ch;cam", "Streamed"}}));
  EXPECT_EQ(so_a->data(), so_b->data());

  so_b->send("remote_msg", {"u_ch", "stop_right_enter", "v_ch"});
  ASSERT_TRUE(wait_until([&] { return sends.size() == 2; }));
  // The sender gets its own message back too, which makes two. Their order between the clients is
  // not fixed, so they are sorted before comparing. The handlers pick argument 1 of the three,
  // "stop_right_enter".
  std::sort(sends.begin(), sends.end());
  EXPECT_EQ(sends, (Strings{"a:stop_right_enter", "b:stop_right_enter"}));

  syncs_b.clear();
  // Setting a property to null deletes it: the other side gets "delete" and the name disappears
  // from its data.
  so_a->set_property("level", nullptr);
  ASSERT_TRUE(wait_until([&] { return !syncs_b.empty(); }));
  EXPECT_EQ(syncs_b[0], (std::vector<SyncChange>{{"delete", "level", {}}}));
  EXPECT_EQ(so_b->data(), (AmfSlots{{"u_ch;cam", "Streamed"}}));

  so_b->clear();
  EXPECT_TRUE(so_b->data().empty());
  syncs_b.clear();
  so_a->set_property("later", "x");
  // There is no event to wait for when checking that nothing arrives, so a fixed time has to pass.
  vexa::test::spin_ms(200);
  EXPECT_TRUE(syncs_b.empty());  // b left the object
}

// A server that stops reading: the backlog piles up in the publisher's queue (not in the
// kernel), Full fires, nothing is lost while within the discard margin, and Empty follows
// once the server reads again.
TEST_F(Loopback, StalledServerFillsTheQueueNotTheKernel) {
  LoopbackServer server({});
  Client pub(svc);
  pub.nc->connect(uri("rtmp", server.port()));
  ASSERT_TRUE(wait_until([&] { return pub.nc->connected(); }));
  auto ns = pub.nc->create_published_stream();
  Strings status;
  ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
  ns->set_buffer_time(2);
  ns->publish("slow");
  ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
  // Only now, because the server must still read the publish request and answer it.
  server.set_reading(false);
  // 30 fps of 20 kB frames, 6 s of media, a key frame each second.
  double full_at_length = -1;
  // Notes the queue's length at the first Full only; the negative start value means that none has
  // come yet.
  ns->on_status = [&](const RtmpStatus& s) {
    status.push_back(s.code);
    if (s.code == "NetStream.Buffer.Full" && full_at_length < 0)
      full_at_length = ns->buffer_length();
  };
  const int frames = 180;
  for (int i = 0; i < frames; ++i) {
    as_qt(ns)->send_packet(video(static_cast<std::uint32_t>(i * 33), i % 30 == 0, 20000));
    // Media time runs far ahead of the clock: 180 waits of 2 ms take about 0.4 s, while the last
    // timestamp is 179 * 33 = 5907 ms.
    vexa::test::spin_ms(2);
  }
  ASSERT_TRUE(wait_until([&] { return full_at_length >= 0; }));
  // Full may not fire before the queue holds the 2 seconds given to set_buffer_time().
  EXPECT_GE(full_at_length, 2.0);
  // What the kernel and the socket hold is small next to 3.6 MB of media.
  EXPECT_GT(ns->buffer_length(), 4.0);
  // 2u << 20 is 2097152 bytes, so well over half of the 3600000 bytes sent must still be in the
  // publisher's own queue.
  EXPECT_GT(as_qt(ns)->queued_bytes(), 2u << 20);
  EXPECT_EQ(as_qt(ns)->dropped_packets(), 0u);
  server.set_reading(true);
  ASSERT_TRUE(wait_until(
      [&] {
        return std::find(status.begin(), status.end(), "NetStream.Buffer.Empty") != status.end();
      },
      10000));
  EXPECT_EQ(ns->buffer_length(), 0);
  // The server counts media messages as they arrive, so reaching exactly 180 shows that every
  // frame got through the stall.
  ASSERT_TRUE(wait_until(
      [&] { return server.media_messages == static_cast<std::uint64_t>(frames); }, 10000));
}

// Devices go to the stream's encoder: its packets are rebased to the stream's start, the
// video settings follow, and the encoder lives until the stream closes.
TEST_F(Loopback, AttachedDevicesFeedTheStream) {
  LoopbackServer server({});
  Client pub(svc), sub(svc);
  pub.nc->connect(uri("rtmp", server.port()));
  sub.nc->connect(uri("rtmp", server.port()));
  ASSERT_TRUE(wait_until([&] { return pub.nc->connected() && sub.nc->connected(); }));
  auto ns = pub.nc->create_published_stream();
  Strings status;
  ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
  const VideoStreamSettings h264{VideoCodec::h264, H264Profile::main, 32};
  // Given before there is an encoder, so the stream has to keep the settings and hand them over
  // when the first device is attached.
  ns->set_video_settings(h264);
  ns->publish("dev");
  auto play = sub.nc->create_played_stream();
  play->set_buffer_time(0);
  EXPECT_EQ(bridge.play_buffer_time, 0);
  play->play("dev");
  ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
  vexa::test::NullCamera camera;
  vexa::test::NullMicrophone microphone;
  EXPECT_EQ(bridge.encoders, 0);
  ns->attach_camera(&camera);
  ns->attach_microphone(&microphone);
  // Both devices feed a single encoder; the second attach must not create another.
  ASSERT_EQ(bridge.encoders, 1);
  EXPECT_EQ(bridge.camera, &camera);
  EXPECT_EQ(bridge.microphone, &microphone);
  EXPECT_EQ(bridge.video_settings, std::vector<VideoStreamSettings>{h264});
  vexa::test::spin_ms(100);  // the player is in place
  bridge.played.clear();
  // The calls to sink stand in for the encoder's output. Its clock starts at 900500, and the
  // stream subtracts that from each packet: 900520 becomes 20 and 900533 becomes 33, for audio and
  // video alike.
  bridge.sink(video(900500, true));
  bridge.sink(MediaPacket{MediaPacket::Kind::audio, 900520, {0xB2, 1, 2}});
  bridge.sink(video(900533, false));
  ASSERT_TRUE(wait_until([&] { return bridge.played.size() == 3; }));
  EXPECT_EQ(bridge.played[0].timestamp_ms, 0u);
  EXPECT_EQ(bridge.played[1].timestamp_ms, 20u);
  EXPECT_EQ(bridge.played[2].timestamp_ms, 33u);
  EXPECT_EQ(play->current_fps(), 3);  // the playback's figures
  EXPECT_EQ(play->buffer_length(), 0.25);
  ns->set_video_settings({VideoCodec::h264, H264Profile::baseline, 31});
  // A change while the encoder exists is passed on to it, as the second entry in the list.
  EXPECT_EQ(bridge.video_settings.size(), 2u);
  ns->attach_camera(nullptr);
  EXPECT_EQ(bridge.camera, nullptr);
  // Taking the camera away does not end the encoder, which still has the microphone; closing the
  // stream does.
  EXPECT_EQ(bridge.encoders, 1);
  ns->close();
  EXPECT_EQ(bridge.encoders, 0);
}

}  // namespace
