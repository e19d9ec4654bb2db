// The media server over real loopback sockets, driven by the engine's client session.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <pugixml.hpp>

#include "rtmp_test_client.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;
using rtmp::amf::Value;
using Bytes = std::vector<std::uint8_t>;

// Builds a payload from the given head bytes plus filler, so tests state only the bytes they
// compare. With the defaults, tag({0xAF, 0x01, 3}) is 19 bytes long: those three and then sixteen
// of 0x55.
Bytes tag(std::initializer_list<std::uint8_t> head, std::size_t filler = 16,
          std::uint8_t fill = 0x55) {
  Bytes b(head);
  b.insert(b.end(), filler, fill);
  return b;
}
// The two codec headers carry 0x00 as their second byte where the frame builders below put 0x01.
// That byte is what separates a header from a frame in these tests, since the first byte is the
// same in avc_header and key_frame.
const Bytes avc_header = {0x17, 0x00, 0,    0,    0,    0x01, 0x42, 0xC0, 0x1E, 0xFF,
                          0xE1, 0x00, 0x02, 0x67, 0x42, 0x01, 0x00, 0x02, 0x68, 0xCE};
const Bytes aac_header = {0xAF, 0x00, 0x12, 0x10};
// The mark sits in the sixth byte of a video payload and the third of an audio one. Both fall
// inside the six bytes that media_of keeps, so frames of one kind still compare as different.
// Moving the mark further back would make them look equal.
Bytes key_frame(std::uint8_t mark) { return tag({0x17, 0x01, 0, 0, 0, mark}); }
Bytes inter_frame(std::uint8_t mark) { return tag({0x27, 0x01, 0, 0, 0, mark}); }
Bytes aac_frame(std::uint8_t mark) { return tag({0xAF, 0x01, mark}); }

/// The media messages a client received, as (type, first bytes) for easy comparison.
std::vector<std::pair<int, Bytes>> media_of(const RtmpTestClient& c, std::size_t head = 6) {
  // Keeps arrival order, and both kinds of media share one list, so comparing it with an expected
  // vector checks the interleaving of sound and picture as well as the content.
  std::vector<std::pair<int, Bytes>> out;
  for (const auto& m : c.all<rtmp::MediaEvent>()) {
    out.emplace_back(
        static_cast<int>(m.type),
        Bytes(m.payload.begin(), m.payload.begin() + std::min(head, m.payload.size())));
  }
  return out;
}

// Gives the expected entry for a video payload in the form media_of returns. The cut of six bytes
// has to match the default head there, or equal frames would compare as unequal. The same goes for
// audio() below.
std::pair<int, Bytes> video(const Bytes& b) {
  return {9, Bytes(b.begin(), b.begin() + std::min<std::size_t>(6, b.size()))};
}
std::pair<int, Bytes> audio(const Bytes& b) {
  return {8, Bytes(b.begin(), b.begin() + std::min<std::size_t>(6, b.size()))};
}

class MediaServer : public ::testing::Test {
 protected:
  // Every test gets its own server. config() is called here and not in a constructor, because only
  // a finished object dispatches to the override of a derived fixture such as MediaServerLimits.
  void SetUp() override { server_ = std::make_unique<ServerThread>(config()); }
  virtual Config config() { return test_config(); }
  int port() const { return server_->media_port(); }
  // Compares whole lines, so a test must spell out the complete log line, prefix included.
  bool logged(const std::string& line) const {
    auto lines = server_->log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  /// A fresh sign-in's publishing and receiving applications.
  std::string app(const std::string& user = "tester") const { return sign_in_app(*server_, user); }
  // Signs in anew on every call, so a publisher using app() and a player using zadmin() come from
  // separate sign-ins. The relay tests rely on the two still sharing stream names.
  std::string zadmin(const std::string& user = "tester") const { return receiving_app(app(user)); }
  std::string base(const std::string& app) const {
    return "rtmp://127.0.0.1:" + std::to_string(port()) + "/" + app;
  }

  // Clients are locals of the test body and so are destroyed before this member, which means their
  // sockets close while the server still exists.
  std::unique_ptr<ServerThread> server_;
};

// ------------------------------------------------------------------ connect

TEST_F(MediaServer, ConnectGetsCallSuccessWithItsOwnConnectionId) {
  RtmpTestClient a(port()), b(port());
  ASSERT_EQ(a.connect(app("alice"), {Value("alice_ch1")}), "NetConnection.Connect.Success");
  ASSERT_EQ(b.connect("live_receiver"), "NetConnection.Connect.Success");
  EXPECT_EQ(a.last_status("NetConnection.Connect.")->description, "Connection succeeded.");
  std::set<std::string> ids;
  // The call may arrive after the connect status that connect() waits for, so each client pumps
  // until it has one. The set then holds two entries only if the ids differ.
  for (RtmpTestClient* c : {&a, &b}) {
    ASSERT_TRUE(c->pump_until([&] { return !c->all<rtmp::CallEvent>().empty(); }));
    const auto call = c->all<rtmp::CallEvent>().front();
    EXPECT_EQ(call.method, "callSuccess");
    ASSERT_EQ(call.args.size(), 1u);
    ASSERT_TRUE(call.args[0].is_string());
    EXPECT_FALSE(call.args[0].text().empty());
    ids.insert(call.args[0].text());
  }
  EXPECT_EQ(ids.size(), 2u);
  // The log line shows the application as live_receiver even for the client that connected with
  // the name from app(). The last field is the first connect argument, or a dash when there was
  // none.
  EXPECT_TRUE(logged("connect: " + base("live_receiver") + " alice_ch1"));
  EXPECT_TRUE(logged("connect: " + base("live_receiver") + " -"));
}

TEST_F(MediaServer, UnknownApplicationIsRejected) {
  RtmpTestClient c(port());
  EXPECT_EQ(c.connect("nosuchapp"), "NetConnection.Connect.Rejected");
  EXPECT_TRUE(c.pump_until([&] { return c.closed(); }));
}

// ------------------------------------------------------------------ relay

class Relay : public MediaServer, public ::testing::WithParamInterface<rtmp::HandshakeKind> {};

// Joins a player in the middle of a running stream. Frames 1 to 3 precede the player, and 4 and 5
// follow its play but come before a key frame, so none of them may show up. Metadata and both
// headers were sent once, before the player existed, so the server has to have kept them.
TEST_P(Relay, PlayerStartsWithMetadataThenHeadersAtAKeyFrame) {
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, "cam"), "NetStream.Publish.Start");
  auto& s = pub.session();
  s.send_metadata(ps, Value::ecma_array({{"width", 320}, {"height", 240}}));
  s.send_video(ps, 0, avc_header);
  s.send_audio(ps, 0, aac_header);
  s.send_video(ps, 0, key_frame(1));
  s.send_video(ps, 33, inter_frame(2));
  s.send_audio(ps, 40, aac_frame(3));
  // Sends the queued media and gives the server time to take it in before the player connects.
  // Without the wait, the player could join while the early frames are still on their way and the
  // test would no longer cover a late join.
  pub.pump_for(200ms);

  // The receiving application plays what the publishing one receives.
  RtmpTestClient player(port(), GetParam());
  // Only the player varies its handshake with the parameter. The publisher keeps the client's
  // default one, so each run also relays between two separately negotiated connections.
  ASSERT_EQ(player.connect(zadmin()), "NetConnection.Connect.Success");
  const auto ss = player.create_stream();
  ASSERT_EQ(player.play(ss, "cam"), "NetStream.Play.Start");
  s.send_audio(ps, 100, aac_frame(4));
  s.send_video(ps, 133, inter_frame(5));
  s.send_video(ps, 200, key_frame(6));
  s.send_audio(ps, 210, aac_frame(7));
  s.send_video(ps, 233, inter_frame(8));
  pub.flush();
  // Five is the full expected list: two headers, then frames 6, 7 and 8. Had frame 4 or 5 been
  // relayed, it would count towards the five and the comparison below would fail.
  ASSERT_TRUE(player.pump_until([&] { return player.all<rtmp::MediaEvent>().size() >= 5; }));

  const auto data = player.all<rtmp::DataEvent>();
  auto meta = std::find_if(data.begin(), data.end(),
                           [](const auto& d) { return d.handler == "onMetaData"; });
  ASSERT_NE(meta, data.end());
  ASSERT_FALSE(meta->args.empty());
  EXPECT_EQ(meta->args[0].number_at("width"), 320);
  const std::vector<std::pair<int, Bytes>> expected = {video(avc_header), audio(aac_header),
                                                       video(key_frame(6)), audio(aac_frame(7)),
                                                       video(inter_frame(8))};
  EXPECT_EQ(media_of(player), expected);
  EXPECT_TRUE(logged("publish: " + base("live_receiver") + "/cam"));
}

INSTANTIATE_TEST_SUITE_P(Handshakes, Relay,
                         ::testing::Values(rtmp::HandshakeKind::plain, rtmp::HandshakeKind::digest,
                                           rtmp::HandshakeKind::rtmpe),
                         [](const auto& info) {
                           // The returned text becomes part of the test name, where GoogleTest
                           // accepts only letters, digits and underscores. The default branch
                           // serves rtmpe, the one remaining value in the list above.
                           switch (info.param) {
                             case rtmp::HandshakeKind::plain:
                               return std::string("plain");
                             case rtmp::HandshakeKind::digest:
                               return std::string("digest");
                             default:
                               return std::string("rtmpe");
                           }
                         });

TEST_F(MediaServer, SoundAfterTheLastPictureArrivesWithoutAnotherPicture) {
  // Sound waits for the next picture only so long: here none comes.
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, "cam"), "NetStream.Publish.Start");
  auto& s = pub.session();
  s.send_video(ps, 0, avc_header);
  s.send_audio(ps, 0, aac_header);
  pub.pump_for(100ms);
  RtmpTestClient player(port());
  ASSERT_EQ(player.connect(zadmin()), "NetConnection.Connect.Success");
  const auto ss = player.create_stream();
  ASSERT_EQ(player.play(ss, "cam"), "NetStream.Play.Start");
  s.send_video(ps, 40, key_frame(1));
  pub.flush();
  // Waits for both headers and the key frame before the sound is sent, so the sound at 60 ms
  // cannot be released by the picture at 40 ms. The fourth message then has to come without any
  // later video to push it out.
  ASSERT_TRUE(player.pump_until([&] { return player.all<rtmp::MediaEvent>().size() >= 3; }));
  s.send_audio(ps, 60, aac_frame(2));
  pub.flush();
  ASSERT_TRUE(player.pump_until([&] { return player.all<rtmp::MediaEvent>().size() >= 4; }));
  const std::vector<std::pair<int, Bytes>> expected = {video(avc_header), audio(aac_header),
                                                       video(key_frame(1)), audio(aac_frame(2))};
  EXPECT_EQ(media_of(player), expected);
}

TEST_F(MediaServer, MissingStreamNameInUseAndUnpublishAreReported) {
  RtmpTestClient player(port());
  ASSERT_EQ(player.connect(zadmin()), "NetConnection.Connect.Success");
  // Nobody has published this name yet, so the answer is an error, in contrast to a player whose
  // publisher leaves later in this test: that one keeps its play and is told of the change.
  EXPECT_EQ(player.play(player.create_stream(), "two"), "NetStream.Play.StreamNotFound");

  RtmpTestClient a(port()), b(port());
  ASSERT_EQ(a.connect(app()), "NetConnection.Connect.Success");
  ASSERT_EQ(b.connect(app()), "NetConnection.Connect.Success");
  const auto as = a.create_stream();
  ASSERT_EQ(a.publish(as, "x"), "NetStream.Publish.Start");
  // The name is taken by another connection, and b stays connected after the refusal. It can
  // therefore publish the same name further down, on a new stream, once a has given it up.
  EXPECT_EQ(b.publish(b.create_stream(), "x"), "NetStream.Publish.BadName");

  RtmpTestClient p2(port());
  ASSERT_EQ(p2.connect(zadmin()), "NetConnection.Connect.Success");
  const auto p2s = p2.create_stream();
  ASSERT_EQ(p2.play(p2s, "x"), "NetStream.Play.Start");
  a.session().close_stream(as);
  a.flush();
  // Seeing the notice also proves that the server has handled the close and freed the name.
  // Publishing from b before that could still be answered with BadName.
  ASSERT_TRUE(
      p2.pump_until([&] { return p2.last_status("NetStream.Play.UnpublishNotify").has_value(); }));
  // A new publisher of the name reaches the waiting player.
  ASSERT_EQ(b.publish(b.create_stream(), "x"), "NetStream.Publish.Start");
  ASSERT_TRUE(
      p2.pump_until([&] { return p2.last_status("NetStream.Play.PublishNotify").has_value(); }));
}

// Matches the stream id too, because an end of file for another stream on the same connection says
// nothing about this play.
bool got_stream_eof(const RtmpTestClient& c, std::uint32_t stream_id) {
  for (const auto& u : c.all<rtmp::UserControlEvent>()) {
    if (u.type == rtmp::UserControlType::stream_eof && u.stream_id == stream_id) return true;
  }
  return false;
}

// Players that stop (librtmp's among them) wait for the server's answer before they go: each
// way a play ends gets Stream EOF, with Play.Stop where the stream id is still there and
// UnpublishNotify when the publisher went.
TEST_F(MediaServer, EveryEndOfAPlayIsAnsweredWithStreamEof) {
  enum class End { close_stream, delete_stream, publisher_goes };
  // Each round opens new clients but reuses the name "eof". The clients of the previous round are
  // destroyed at its end, so the name has to be free again for the next publish to succeed.
  for (const End end : {End::close_stream, End::delete_stream, End::publisher_goes}) {
    SCOPED_TRACE(static_cast<int>(end));
    RtmpTestClient pub(port());
    ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
    const auto ps = pub.create_stream();
    ASSERT_EQ(pub.publish(ps, "eof"), "NetStream.Publish.Start");
    RtmpTestClient player(port());
    ASSERT_EQ(player.connect(zadmin()), "NetConnection.Connect.Success");
    const auto s = player.create_stream();
    ASSERT_EQ(player.play(s, "eof"), "NetStream.Play.Start");
    // Marks where the events after the start of the play begin, so the checks below see only what
    // the chosen ending caused.
    const std::size_t from = player.events().size();
    if (end == End::close_stream) player.session().close_stream(s);
    if (end == End::delete_stream) player.session().delete_stream(s);
    if (end == End::publisher_goes) pub.session().delete_stream(ps);
    player.flush();
    pub.flush();
    ASSERT_TRUE(player.pump_until([&] { return got_stream_eof(player, s); }));
    // Nothing is read after Stream EOF was found, so a Stop or UnpublishNotify that belongs to
    // this ending must arrive before it or in the same read. A delete_stream by the player expects
    // neither, just the EOF.
    EXPECT_EQ(player.last_status("NetStream.Play.Stop", from).has_value(),
              end == End::close_stream);
    EXPECT_EQ(player.last_status("NetStream.Play.UnpublishNotify", from).has_value(),
              end == End::publisher_goes);
    EXPECT_FALSE(player.closed());  // the connection stays for another play
  }
}

TEST_F(MediaServer, PlayWithADurationStopsAfterThatMediaTime) {
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, "d"), "NetStream.Publish.Start");
  RtmpTestClient player(port());
  ASSERT_EQ(player.connect(app()), "NetConnection.Connect.Success");
  // The duration counts from the first frame the player gets, not from zero. With a first frame at
  // 1000 and a duration of 2000, the play reaches to 3000 inclusive; counted from zero, only the
  // frames at 1000, 1500 and 2000 would fit.
  ASSERT_EQ(player.play(player.create_stream(), "d", 2000), "NetStream.Play.Start");
  for (std::uint32_t t = 1000; t <= 4000; t += 500)
    pub.session().send_video(ps, t, key_frame(static_cast<std::uint8_t>(t / 500)));
  pub.flush();
  ASSERT_TRUE(
      player.pump_until([&] { return player.last_status("NetStream.Play.Stop").has_value(); }));
  // Seven frames are sent, so two of them, at 3500 and 4000, lie past the limit. The extra wait
  // gives them a chance to arrive wrongly before the count is taken.
  player.pump_for(200ms);
  // 1000 to 3000 ms: five frames, nothing after the stop.
  EXPECT_EQ(player.all<rtmp::MediaEvent>().size(), 5u);
}

// ------------------------------------------------------------------ shared objects

TEST_F(MediaServer, PresenceSlotsFollowStreamsPublishedUnderAPartyTag) {
  RtmpTestClient alice(port()), bob(port());
  ASSERT_EQ(alice.connect(app("alice"), {Value("alice_ch1")}), "NetConnection.Connect.Success");
  ASSERT_EQ(bob.connect(app("bob"), {Value("bob_ch1")}), "NetConnection.Connect.Success");
  for (auto* c : {&alice, &bob}) c->session().join_shared_object("test_so");
  const auto as = alice.create_stream();
  ASSERT_EQ(alice.publish(as, "alice_cam"), "NetStream.Publish.Start");
  // A slot name joins the party tag, passed as the first connect argument, and the stream name
  // with a semicolon. Comparing the whole map makes any additional slot fail the test, which is
  // how the untagged publisher is checked further down.
  const Slots present = {{"alice_ch1;alice_cam", "Streamed"}};
  ASSERT_TRUE(bob.pump_until([&] { return slots_of(bob, "test_so") == present; }));
  ASSERT_TRUE(alice.pump_until([&] { return slots_of(alice, "test_so") == present; }));

  // An untagged publisher leaves no slot; a later joiner sees the slot in its first sync.
  RtmpTestClient plain(port());
  ASSERT_EQ(plain.connect(app()), "NetConnection.Connect.Success");
  ASSERT_EQ(plain.publish(plain.create_stream(), "cam"), "NetStream.Publish.Start");
  RtmpTestClient carol(port());
  ASSERT_EQ(carol.connect(app("carol"), {Value("carol_ch1")}), "NetConnection.Connect.Success");
  carol.session().join_shared_object("test_so");
  ASSERT_TRUE(carol.pump_until([&] { return slots_of(carol, "test_so") == present; }));

  alice.session().close_stream(as);
  alice.flush();
  ASSERT_TRUE(bob.pump_until([&] { return slots_of(bob, "test_so").empty(); }));

  // A vanished publisher's slot goes as well, even after every member left the object.
  ASSERT_EQ(alice.publish(alice.create_stream(), "alice_again"), "NetStream.Publish.Start");
  ASSERT_TRUE(bob.pump_until([&] { return slots_of(bob, "test_so").size() == 1; }));
  // Empties the object of members while alice's stream keeps running. Dave then has to find her
  // slot on joining, so slots must depend on the publishing stream and not on who is in the
  // object.
  bob.close_socket();
  carol.close_socket();
  alice.session().leave_shared_object("test_so");
  alice.flush();
  RtmpTestClient dave(port());
  ASSERT_EQ(dave.connect(app("dave"), {Value("dave_ch1")}), "NetConnection.Connect.Success");
  dave.session().join_shared_object("test_so");
  ASSERT_TRUE(dave.pump_until([&] {
    return slots_of(dave, "test_so") == Slots{{"alice_ch1;alice_again", "Streamed"}};
  }));
  // The socket drops with no close_stream before it, so the server has to tie the slot to the
  // connection and clear it when that goes.
  alice.close_socket();
  ASSERT_TRUE(dave.pump_until([&] { return slots_of(dave, "test_so").empty(); }));
}

TEST_F(MediaServer, SendsOnTestSoReachEveryMemberAndNameTheirRealSender) {
  RtmpTestClient alice(port()), bob(port());
  ASSERT_EQ(alice.connect(app("alice"), {Value("alice_ch1")}), "NetConnection.Connect.Success");
  ASSERT_EQ(bob.connect(app("bob"), {Value("bob_ch1")}), "NetConnection.Connect.Success");
  for (auto* c : {&alice, &bob}) {
    c->session().join_shared_object("test_so");
    // A message goes to those who are members when it is handled, so both joins must be confirmed
    // before bob sends. Otherwise alice could miss one for reasons of timing alone.
    ASSERT_TRUE(c->pump_until([&] { return c->session().shared_object("test_so")->joined(); }));
  }
  const Value msg[] = {Value("alice_ch1"), Value("stop_right_enter"), Value("bob_ch1")};
  // The last argument names the sender. Bob sends all three messages, so this one, which ends in
  // alice_ch1, has to be dropped, while msg and gps end in bob_ch1 and pass.
  const Value forged[] = {Value("alice_ch1"), Value("forged"), Value("alice_ch1")};
  const Value gps[] = {Value("35.6%2C139.7"), Value("bob_ch1")};
  // The forged message goes first on purpose: if it were relayed, it would arrive ahead of the
  // others and take a place among the two counted below. The short wait after those two also
  // catches a late extra. Bob is checked as well, since a sender receives its own messages.
  bob.session().send_shared_message("test_so", "remote_msg", forged);
  bob.session().send_shared_message("test_so", "remote_msg", msg);
  bob.session().send_shared_message("test_so", "remote_gps", gps);
  bob.flush();
  for (auto* c : {&alice, &bob}) {
    ASSERT_TRUE(c->pump_until([&] { return c->all<rtmp::SharedObjectSendEvent>().size() >= 2; }));
    c->pump_for(100ms);
    const auto sends = c->all<rtmp::SharedObjectSendEvent>();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].handler, "remote_msg");
    EXPECT_EQ(sends[0].args, std::vector<Value>(std::begin(msg), std::end(msg)));
    EXPECT_EQ(sends[1].handler, "remote_gps");
  }
}

TEST_F(MediaServer, ParticipantsWriteOnlyTheirOwnSlots) {
  RtmpTestClient alice(port()), bob(port());
  ASSERT_EQ(alice.connect(app("alice"), {Value("alice_ch1")}), "NetConnection.Connect.Success");
  ASSERT_EQ(bob.connect(app("bob"), {Value("bob_ch1")}), "NetConnection.Connect.Success");
  for (auto* c : {&alice, &bob}) {
    for (const char* o : {"test_so", "pointer"}) c->session().join_shared_object(o);
  }
  // Of these three writes only the last may succeed. The first carries alice's own tag but aims at
  // test_so, whose slots follow published streams; the second targets a pointer slot under bob's
  // tag. Each refusal produces one status, hence the two awaited below.
  alice.session().set_shared_slot("test_so", "alice_ch1;fake", Value("Streamed"));
  alice.session().set_shared_slot("pointer", "bob_ch1;cam", Value("1,1"));
  alice.session().set_shared_slot("pointer", "alice_ch1;bob_cam", Value("120,45.5"));
  alice.flush();
  // The allowed write was sent last, so once bob sees it the refused ones have been dealt with.
  // Exact equality also shows that the slot under his tag was not created.
  ASSERT_TRUE(bob.pump_until([&] {
    return slots_of(bob, "pointer") == Slots{{"alice_ch1;bob_cam", "120,45.5"}};
  }));
  ASSERT_TRUE(
      alice.pump_until([&] { return alice.all<rtmp::SharedObjectStatusEvent>().size() >= 2; }));
  for (const auto& s : alice.all<rtmp::SharedObjectStatusEvent>())
    EXPECT_EQ(s.code, "SharedObject.NoWriteAccess");
  bob.pump_for(100ms);
  EXPECT_TRUE(slots_of(bob, "test_so").empty());
}

TEST_F(MediaServer, SpeedTestUploadIsAcknowledgedAsASlotChange) {
  RtmpTestClient c(port()), other(port());
  ASSERT_EQ(c.connect(app(), {Value("tester_ch1")}), "NetConnection.Connect.Success");
  ASSERT_EQ(other.connect(app()), "NetConnection.Connect.Success");
  c.session().join_shared_object("cam");
  other.session().join_shared_object("cam");
  ASSERT_TRUE(c.pump_until([&] { return c.session().shared_object("cam")->joined(); }));
  ASSERT_TRUE(other.pump_until([&] { return other.session().shared_object("cam")->joined(); }));
  // At 95,000 characters the value exceeds 65,535, the largest length a 16-bit field can hold, and
  // it has to reach the other member unchanged.
  const std::string payload(95'000, '7');
  c.session().set_shared_slot("cam", "1", Value(payload));
  // The writer is told of success by a change entry for slot "1" in a sync event, which is a
  // different thing from the value that other members receive. The lambda searches all syncs so
  // far, because the one for joining comes first.
  auto acknowledged = [&] {
    for (const auto& sync : c.all<rtmp::SharedObjectSyncEvent>()) {
      for (const auto& ch : sync.changes) {
        if (ch.code == rtmp::so::SyncCode::success && ch.name == "1") return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(c.pump_until(acknowledged));
  ASSERT_TRUE(other.pump_until([&] { return slots_of(other, "cam")["1"] == payload; }));
}

// ------------------------------------------------------------------ monitor and limits

class MediaServerLimits : public MediaServer {
 protected:
  Config config() override {
    // Starts from the common test configuration and tightens only the first application, which the
    // limits test reads back through the monitor as live_receiver.
    Config c = test_config();
    c.applications[0].max_connections = 2;
    c.applications[0].max_streams = 1;
    return c;
  }
};

struct Monitor {
  // The value -1 means that the reply had no such element, which keeps a missing counter apart
  // from a count of zero.
  int connections = -1, streams = -1, max_connections = -1, max_streams = -1;
};

// Asks the server's HTTP monitor, on the same port as the media connections, and returns nothing
// unless the reply is a 200 with parsable XML.
std::optional<Monitor> monitor(int port, const std::string& key, const std::string& app,
                               int* status = nullptr) {
  auto reply = http_get(port, "/jp-co-dorn-_media_application_monitor?api_key=" + key +
                                  "&action=getApplicationInformation&app=" + app);
  if (!reply) return std::nullopt;
  // Stored before the checks that return nothing, so a caller can tell a 403 from a 404 after a
  // refused request. With no reply at all the variable keeps its old value.
  if (status) *status = reply->status;
  pugi::xml_document doc;
  if (reply->status != 200 || !doc.load_string(reply->body.c_str())) return std::nullopt;
  pugi::xml_node data = doc.select_node("//data").node();
  Monitor m;
  m.connections = data.child("connectionCounter.current").text().as_int(-1);
  m.streams = data.child("streamCount").text().as_int(-1);
  m.max_connections =
      data.child("jp.co.dorn.mediaManager.connectionLimit.maxConnections").text().as_int(-1);
  m.max_streams =
      data.child("jp.co.dorn.mediaManager.connectionLimit.maxStreams").text().as_int(-1);
  return m;
}

TEST_F(MediaServer, MonitorReportsRealCountsAndChecksItsKey) {
  const std::string key = server_->config().monitor_key;
  auto empty = monitor(port(), key, "live_receiver");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->connections, 0);
  EXPECT_EQ(empty->max_connections, 9999);
  EXPECT_EQ(empty->max_streams, 9999);
  RtmpTestClient a(port()), b(port());
  ASSERT_EQ(a.connect(app()), "NetConnection.Connect.Success");
  ASSERT_EQ(b.connect(zadmin()), "NetConnection.Connect.Success");
  ASSERT_EQ(a.publish(a.create_stream(), "s1"), "NetStream.Publish.Start");
  auto m = monitor(port(), key, "live_receiver");
  ASSERT_TRUE(m);
  // Two clients are connected, but b joined the receiving application, so live_receiver counts
  // only a.
  EXPECT_EQ(m->connections, 1);
  EXPECT_EQ(m->streams, 1);
  auto live = monitor(port(), key, "live");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->connections, 0);
  a.close_socket();
  // The server notices the closed socket in its own time. Pumping b serves as the polling loop
  // here: the condition asks the monitor again after each short read until the count falls or the
  // time runs out.
  ASSERT_TRUE(
      b.pump_until([&] { return monitor(port(), key, "live_receiver")->connections == 0; }));

  int status = 0;
  EXPECT_FALSE(monitor(port(), "WrongKey000000000000", "live_receiver", &status));
  EXPECT_EQ(status, 403);
  EXPECT_FALSE(monitor(port(), key, "other", &status));
  EXPECT_EQ(status, 404);
  auto bad_action = http_get(
      port(), "/jp-co-dorn-_media_application_monitor?api_key=" + key + "&action=x&app=live");
  ASSERT_TRUE(bad_action);
  EXPECT_EQ(bad_action->status, 400);
}

TEST_F(MediaServerLimits, ConnectionAndStreamLimitsRefuseAndAreReported) {
  RtmpTestClient a(port()), b(port()), c(port());
  ASSERT_EQ(a.connect(app()), "NetConnection.Connect.Success");
  ASSERT_EQ(b.connect(app()), "NetConnection.Connect.Success");
  // The limit is two and both places are taken, so the third connect is refused. The count read at
  // the end is still 2, which shows that a refused client is not included.
  EXPECT_EQ(c.connect(app()), "NetConnection.Connect.Rejected");
  ASSERT_EQ(a.publish(a.create_stream(), "one"), "NetStream.Publish.Start");
  // The name "two" is free, so this refusal comes from the stream limit of one. It uses the same
  // code as a name already in use.
  EXPECT_EQ(b.publish(b.create_stream(), "two"), "NetStream.Publish.BadName");
  auto m = monitor(port(), server_->config().monitor_key, "live_receiver");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->connections, 2);
  EXPECT_EQ(m->max_connections, 2);
  EXPECT_EQ(m->max_streams, 1);
}

// ------------------------------------------------------------------ bad peers

TEST_F(MediaServer, GarbageAndVanishingClientsCloseOnlyTheirConnection) {
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, "steady"), "NetStream.Publish.Start");
  RtmpTestClient player(port());
  ASSERT_EQ(player.connect(app()), "NetConnection.Connect.Success");
  ASSERT_EQ(player.play(player.create_stream(), "steady"), "NetStream.Play.Start");

  // A chunk stream that makes no sense after a good handshake and connect.
  RtmpTestClient garbage(port());
  ASSERT_EQ(garbage.connect(app()), "NetConnection.Connect.Success");
  // The bytes bypass the session and go straight to the socket, after connect() has completed the
  // handshake, so the server meets them where it expects chunks.
  garbage.send_raw(Bytes(4096, 0xC7));
  EXPECT_TRUE(garbage.pump_until([&] { return garbage.closed(); }));
  // A handshake cut short, a message cut short, an unknown first byte.
  {
    // The session's own handshake output stays unsent because nothing here flushes it. Only these
    // four bytes go out, and the destructor closes the socket at the end of the block.
    RtmpTestClient cut(port());
    cut.send_raw(Bytes{0x03, 1, 2, 3});
  }
  {
    RtmpTestClient cut(port());
    ASSERT_EQ(cut.connect(app()), "NetConnection.Connect.Success");
    // In the RTMP chunk header the length field reads 0x001000, so a message of 4096 bytes is
    // announced, but a single body byte follows before the socket closes.
    cut.send_raw(Bytes{0x03, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x14, 0, 0, 0, 0, 0x02});
  }
  {
    RawConnection odd(port());
    // The length is passed explicitly because the text begins with a zero byte, at which a plain
    // literal would end. The server answers this first byte with an HTTP error and not with a
    // handshake.
    odd.send(std::string("\x00\x01\x02", 3));
    auto reply = odd.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
  }
  // The publisher and player opened before the bad peers must still relay a frame, which is the
  // point of the whole sequence.
  pub.session().send_video(ps, 0, key_frame(9));
  pub.flush();
  ASSERT_TRUE(player.pump_until([&] { return !player.all<rtmp::MediaEvent>().empty(); }));
  EXPECT_FALSE(player.closed());
}

class SlowPlayers : public MediaServer {
 protected:
  Config config() override {
    Config c = test_config();
    // A frame in this test has 100,005 bytes, so two fit into 262,144 and a third does not. The
    // close limit of 64 MiB lies above the 40,002,000 bytes sent in total, so the stuck player
    // should lose frames and not its connection.
    c.limits.player_queue_bytes = 256 * 1024;
    c.limits.client_queue_close_bytes = 64 * 1024 * 1024;
    return c;
  }
};

TEST_F(SlowPlayers, APlayerThatDoesNotReadDropsFramesWhileOthersGetEverything) {
  RtmpTestClient pub(port());
  ASSERT_EQ(pub.connect(app()), "NetConnection.Connect.Success");
  const auto ps = pub.create_stream();
  ASSERT_EQ(pub.publish(ps, "big"), "NetStream.Publish.Start");
  RtmpTestClient fast(port()), stuck(port());
  for (auto* c : {&fast, &stuck}) {
    ASSERT_EQ(c->connect(zadmin()), "NetConnection.Connect.Success");
    ASSERT_EQ(c->play(c->create_stream(), "big"), "NetStream.Play.Start");
  }
  // 40 MB of video; the stuck player reads nothing from here on.
  constexpr int frames = 400;
  for (int i = 0; i < frames; ++i) {
    const Bytes frame =
        i % 10 == 0 ? tag({0x17, 0x01, 0, 0, 0}, 100'000) : tag({0x27, 0x01, 0, 0, 0}, 100'000);
    pub.session().send_video(ps, static_cast<std::uint32_t>(i * 40), frame);
    pub.flush();
    // The fast player keeps up frame by frame.
    ASSERT_TRUE(fast.pump_until(
        [&] { return fast.count<rtmp::MediaEvent>() >= static_cast<std::size_t>(i + 1); }));
  }
  ASSERT_TRUE(fast.pump_until([&] { return fast.count<rtmp::MediaEvent>() >= frames; }, 20s));
  EXPECT_EQ(fast.count<rtmp::MediaEvent>(), static_cast<std::size_t>(frames));
  // Stops the server before the log is read. The loop keeps the last line that starts with
  // "stats:", so earlier ones do not matter.
  server_->stop();
  std::string stats;
  for (const auto& line : server_->log_lines()) {
    if (line.starts_with("stats:")) stats = line;
  }
  ASSERT_FALSE(stats.empty());
  const auto pos = stats.find("frames_dropped=");
  ASSERT_NE(pos, std::string::npos);
  // The 15 is the length of "frames_dropped=", and stoul stops at the first character after the
  // digits. The bound is loose because socket buffers take in an amount of data that varies
  // between systems before frames have to be dropped.
  EXPECT_GT(std::stoul(stats.substr(pos + 15)), 100u) << stats;
}

}  // namespace
}  // namespace devserver::test
