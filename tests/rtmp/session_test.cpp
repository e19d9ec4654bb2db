#include <gtest/gtest.h>

#include <cmath>

#include "rtmp/byte_io.hpp"
#include "session_pair.hpp"

namespace rtmp {
namespace {

using test::Bytes;
using test::SessionPair;
using test::take;

std::vector<std::string> codes(const std::vector<StatusEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.code);
  return out;
}

TEST(Session, ConnectWithExtraArgumentsForEveryHandshakeAndSplit) {
  for (auto kind : {HandshakeKind::plain, HandshakeKind::digest, HandshakeKind::rtmpe}) {
    // With step 1 every receive() call gets a single byte, so handshake, chunk headers and
    // messages are all split. The largest step delivers everything pending at once.
    for (std::size_t step : {std::size_t{1}, std::size_t{97}, std::size_t{1} << 20}) {
      SessionPair p(test::client_config(kind), test::server_config(), step);
      ConnectOptions o;
      o.app = "live";
      o.tc_url = "rtmp://127.0.0.1/live";
      o.args = {"user7_ch2"};
      ASSERT_FALSE(p.client.connect(o));  // queued until the handshake is done
      p.pump();
      auto requests = take<ConnectRequestEvent>(p.server_events);
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].app, "live");
      EXPECT_EQ(requests[0].tc_url, "rtmp://127.0.0.1/live");
      ASSERT_EQ(requests[0].args.size(), 1u);
      EXPECT_EQ(requests[0].args[0], amf::Value("user7_ch2"));
      ASSERT_FALSE(p.server.accept_connect());
      p.pump();
      const auto statuses = take<StatusEvent>(p.client_events);
      ASSERT_EQ(codes(statuses), std::vector<std::string>{"NetConnection.Connect.Success"});
      EXPECT_EQ(statuses[0].level, "status");
      EXPECT_TRUE(p.client.connected());
      // Both sides adopted the announced chunk size.
      EXPECT_EQ(p.client.peer_chunk_size(), 4096u);
      EXPECT_EQ(p.server.peer_chunk_size(), 4096u);
      const auto done = take<HandshakeDoneEvent>(p.client_events);
      ASSERT_EQ(done.size(), 1u);
      EXPECT_EQ(done[0].result, kind == HandshakeKind::plain    ? HandshakeResult::plain
                                : kind == HandshakeKind::digest ? HandshakeResult::digest
                                                                : HandshakeResult::rtmpe);
    }
  }
}

TEST(Session, RejectedConnectThenClosed) {
  SessionPair p;
  ConnectOptions o;
  o.app = "nope";
  ASSERT_FALSE(p.client.connect(o));
  p.pump();
  // The rejection closes the server at once, yet the answer it has queued must still come out in
  // the next pump().
  ASSERT_FALSE(p.server.reject_connect("NetConnection.Connect.Rejected", "bad party tag"));
  EXPECT_TRUE(p.server.is_closed());
  p.pump();
  // Reported only after the rejection has been delivered, which gives the client both statuses in
  // this order.
  p.client.transport_closed();
  p.pump();
  const auto statuses = take<StatusEvent>(p.client_events);
  EXPECT_EQ(codes(statuses), (std::vector<std::string>{"NetConnection.Connect.Rejected",
                                                       "NetConnection.Connect.Closed"}));
  EXPECT_EQ(statuses[0].description, "bad party tag");
  EXPECT_FALSE(p.client.connected());
}

TEST(Session, TransportLostBeforeConnectIsFailed) {
  SessionPair p;
  p.pump();
  // The handshake has finished but no connect was ever answered, so losing the transport counts as
  // a failed connect and not as a closed connection.
  p.client.transport_closed();
  p.pump();
  EXPECT_EQ(codes(take<StatusEvent>(p.client_events)),
            std::vector<std::string>{"NetConnection.Connect.Failed"});
  EXPECT_EQ(p.client.close_reason(), Error::transport_closed);
}

TEST(Session, ServerCallsClientMethods) {
  SessionPair p;
  p.connect_and_create();
  const amf::Value arg[] = {"conn-42"};
  // A call that wants no answer gets transaction id 0. One that does gets an id of its own, by
  // which the result is matched below.
  EXPECT_EQ(p.server.call("callSuccess", arg, false), 0);
  const double unknown = p.server.call("notExposed", arg, true);
  p.pump();
  const auto calls = take<CallEvent>(p.client_events);
  // Only "callSuccess" is in the client's method list, so the other call never reaches the
  // application and is answered by the session itself.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "callSuccess");
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0].text(), "conn-42");
  // The unexposed method was answered with _error NetConnection.Call.Failed.
  const auto results = take<CallResultEvent>(p.server_events);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].transaction_id, unknown);
  EXPECT_FALSE(results[0].success);
  ASSERT_EQ(results[0].values.size(), 1u);
  EXPECT_EQ(results[0].values[0].string_at("code"), "NetConnection.Call.Failed");

  // A client call answered by the server application.
  const double txn = p.client.call("getTime", {}, true);
  p.pump();
  auto server_calls = take<CallEvent>(p.server_events);
  ASSERT_EQ(server_calls.size(), 1u);
  // The server application answers by the transaction id from the event. The client then finds its
  // own call again by that id and can report the method name with the result.
  ASSERT_FALSE(p.server.answer_call(server_calls[0].transaction_id, 1234));
  p.pump();
  const auto answers = take<CallResultEvent>(p.client_events);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].transaction_id, txn);
  EXPECT_EQ(answers[0].method, "getTime");
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].values.at(0), amf::Value(1234));
}

TEST(Session, PublishMetadataAndMediaThenPlayRelay) {
  SessionPair pub;
  const std::uint32_t sid = pub.connect_and_create();
  ASSERT_NE(sid, 0u);
  ASSERT_FALSE(pub.client.publish(sid, "cam"));
  pub.pump();
  auto req = take<PublishRequestEvent>(pub.server_events);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].name, "cam");
  EXPECT_EQ(req[0].type, "live");
  ASSERT_FALSE(pub.server.accept_publish(sid));
  pub.pump();
  const auto st = take<StatusEvent>(pub.client_events);
  ASSERT_EQ(codes(st), std::vector<std::string>{"NetStream.Publish.Start"});
  EXPECT_EQ(st[0].stream_id, sid);

  const amf::Value meta =
      amf::Value::ecma_array({{"width", 320}, {"height", 240}, {"videocodecid", 2}});
  ASSERT_FALSE(pub.client.send_metadata(sid, meta));
  // At 4096 bytes per chunk this payload takes 37 chunks, 36 full ones and a last one of 2544
  // bytes, so reassembly of a long message is tested as well.
  Bytes key(150000);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 31);
  key[0] = 0x12;
  ASSERT_FALSE(pub.client.send_video(sid, 0, key));
  ASSERT_FALSE(pub.client.send_audio(sid, 0, Bytes{0xB2, 9, 9}));
  // The basic timestamp field has 24 bits and ends at 0xFFFFFF, so this value is one too large for
  // it.
  ASSERT_FALSE(pub.client.send_video(sid, 0x1000000, Bytes{0x22, 7}));  // extended timestamp
  pub.pump();
  auto data = take<DataEvent>(pub.server_events);
  ASSERT_EQ(data.size(), 1u);
  // The handler is the command the publisher sent, and "onMetaData" is only its first argument.
  // That is why the relay further down sends the metadata under its own name.
  EXPECT_EQ(data[0].handler, "@setDataFrame");
  ASSERT_EQ(data[0].args.size(), 2u);
  EXPECT_EQ(data[0].args[0].text(), "onMetaData");
  EXPECT_EQ(data[0].args[1], meta);
  auto media = take<MediaEvent>(pub.server_events);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[0].payload, key);
  EXPECT_EQ(media[1].type, MessageType::audio);
  EXPECT_EQ(media[2].timestamp_ms, 0x1000000u);

  // A player on another connection; the server relays what the publisher sent.
  SessionPair play;
  const std::uint32_t psid = play.connect_and_create();
  ASSERT_FALSE(play.client.play(psid, "cam"));
  play.pump();
  auto preq = take<PlayRequestEvent>(play.server_events);
  ASSERT_EQ(preq.size(), 1u);
  EXPECT_EQ(preq[0].name, "cam");
  // No start was given to play(), and the server sees that default as -2000 ms.
  EXPECT_EQ(preq[0].start_ms, -2000);
  auto buffer = take<UserControlEvent>(play.server_events);
  // The buffer length arrives as a user control message along with the play request. back() picks
  // the last one, since earlier control messages may be in the list too.
  ASSERT_FALSE(buffer.empty());
  EXPECT_EQ(buffer.back().type, UserControlType::set_buffer_length);
  EXPECT_EQ(buffer.back().buffer_ms, 100u);
  ASSERT_FALSE(play.server.accept_play(psid));
  // Relay: metadata without @setDataFrame, then the media.
  const amf::Value onmeta[] = {meta};
  ASSERT_FALSE(play.server.send_data(psid, 0, "onMetaData", onmeta));
  for (const auto& m : media) {
    if (m.type == MessageType::video) {
      ASSERT_FALSE(play.server.send_video(psid, m.timestamp_ms, m.payload));
    } else {
      ASSERT_FALSE(play.server.send_audio(psid, m.timestamp_ms, m.payload));
    }
  }
  play.pump();
  EXPECT_EQ(codes(take<StatusEvent>(play.client_events)),
            (std::vector<std::string>{"NetStream.Play.Reset", "NetStream.Play.Start"}));
  auto pdata = take<DataEvent>(play.client_events);
  // The test sends one data message itself. The "|RtmpSampleAccess" before it comes from
  // accept_play().
  ASSERT_EQ(pdata.size(), 2u);
  EXPECT_EQ(pdata[0].handler, "|RtmpSampleAccess");
  EXPECT_EQ(pdata[1].handler, "onMetaData");
  auto pmedia = take<MediaEvent>(play.client_events);
  ASSERT_EQ(pmedia.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pmedia[i].payload, media[i].payload);
    EXPECT_EQ(pmedia[i].timestamp_ms, media[i].timestamp_ms);
    // Stream ids belong to a connection, so relayed media must carry the player's id and not the
    // publisher's.
    EXPECT_EQ(pmedia[i].stream_id, psid);
  }

  // Teardown: closeStream then deleteStream.
  ASSERT_FALSE(pub.client.close_stream(sid));
  ASSERT_FALSE(pub.client.delete_stream(sid));
  pub.pump();
  const auto closed = take<StreamClosedEvent>(pub.server_events);
  // closeStream and deleteStream each produce an event, told apart by `deleted`. After the second
  // the id is unknown to the client too, so sending on it fails locally.
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_FALSE(closed[0].deleted);
  EXPECT_TRUE(closed[1].deleted);
  EXPECT_EQ(pub.client.send_video(sid, 0, Bytes{1}), Error::unknown_stream);
}

TEST(Session, SharedChunksBetweenTheSessionsOwnMessagesOnOneCsidKeepTheirTimestamps) {
  SessionPair play;
  const std::uint32_t sid = play.connect_and_create();
  ASSERT_FALSE(play.client.play(sid, "cam"));
  play.pump();
  ASSERT_FALSE(play.server.accept_play(sid));
  play.pump();
  play.client_events.clear();
  // Sharing is possible once the stream is playing, and is asked per stream: an id that was never
  // created gives false.
  ASSERT_TRUE(play.server.can_share_media(sid));
  EXPECT_FALSE(play.server.can_share_media(sid + 1));

  // Same length and steps of 40 ms: the session's own writer would compress the third
  // message against the first had it not learnt of the shared one in between.
  const Bytes body(300, 0x27);
  ASSERT_FALSE(play.server.send_video(sid, 0, body));
  // The message at 0 must reach the client before the shared bytes are handed over directly below,
  // or the two would arrive in the wrong order.
  play.pump();
  // A writer with no history has to write a full header with an absolute timestamp, so its bytes
  // do not depend on what any connection sent before. Its chunk size must match the server's, or
  // the client would split the message wrongly.
  ChunkWriter fresh;
  fresh.set_chunk_size(play.server.chunk_size());
  Bytes shared;
  MessageHeader h;
  h.type_id = static_cast<std::uint8_t>(MessageType::video);
  h.timestamp_ms = 40;
  h.stream_id = sid;
  ASSERT_FALSE(fresh.write(csid::video, h, body, shared));
  play.client.receive(shared);
  // Tells the server's own writer that something else went out on this csid. Otherwise the message
  // at 80 could be sent as a step of 80 from timestamp 0, and the client, already at 40, would
  // read it as 120.
  play.server.shared_media_sent(csid::video, shared.size());
  ASSERT_FALSE(play.server.send_video(sid, 80, body));
  ASSERT_FALSE(play.server.send_video(sid, 120, body));
  play.pump();
  const auto media = take<MediaEvent>(play.client_events);
  ASSERT_EQ(media.size(), 4u);
  for (std::size_t i = 0; i < media.size(); ++i) {
    EXPECT_EQ(media[i].timestamp_ms, 40 * i);
    EXPECT_EQ(media[i].payload, body);
  }
}

TEST(Session, EncryptedSessionsDoNotTakeSharedChunks) {
  SessionPair play(rtmp::test::client_config(HandshakeKind::rtmpe));
  const std::uint32_t sid = play.connect_and_create();
  ASSERT_FALSE(play.client.play(sid, "cam"));
  play.pump();
  ASSERT_FALSE(play.server.accept_play(sid));
  // Each RTMPE connection encrypts with its own keys, so the same bytes cannot serve several
  // players.
  EXPECT_FALSE(play.server.can_share_media(sid));
}

TEST(Session, ServerDropsMediaOnStreamsThatAreNotPublishing) {
  SessionPair p;
  const std::uint32_t sid = p.connect_and_create();
  // The stream exists but was never published. Such media is dropped without an event and without
  // ending the session.
  ASSERT_FALSE(p.client.send_video(sid, 0, Bytes{0x12, 0}));
  p.pump();
  EXPECT_TRUE(take<MediaEvent>(p.server_events).empty());
  EXPECT_FALSE(p.server.is_closed());
}

TEST(Session, PingAcknowledgementsAndPeerBandwidth) {
  ServerConfig sc = test::server_config();
  sc.window_ack_size = 4000;
  SessionPair p(test::client_config(), sc);
  const std::uint32_t sid = p.connect_and_create();
  EXPECT_EQ(p.client.peer_bandwidth(), 2'500'000u);
  p.server.send_ping(777);
  p.pump();
  auto pings = take<UserControlEvent>(p.server_events);
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(pings.back().type, UserControlType::ping_response);
  // A ping response returns the value sent with the ping, and the event carries it in stream_id.
  EXPECT_EQ(pings.back().stream_id, 777u);
  // The client acknowledges every half window of received bytes.
  ASSERT_FALSE(p.server.send_video(sid, 0, Bytes(10000, 0x22)));
  p.pump();
  const auto acks = take<AcknowledgementEvent>(p.server_events);
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks.back().sequence_number, static_cast<std::uint32_t>(p.client.bytes_received()));
}

// Routes shared-object traffic of several connections through one registry.
struct SharedObjectRoom {
  // Held by pointer, so the references returned by add() stay valid when the vector grows. A
  // member's index here is also its id in the registry.
  std::vector<std::unique_ptr<SessionPair>> members;
  so::Registry registry;

  SessionPair& add() {
    members.push_back(std::make_unique<SessionPair>());
    members.back()->connect_and_create();
    return *members.back();
  }
  void pump() {
    // An answer for a member already handled in this round waits for the next one. Four rounds let
    // requests and the messages they cause reach every member.
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        auto& m = *members[i];
        m.pump();
        for (auto& e : take<SharedObjectMessageEvent>(m.server_events)) {
          for (auto& d : registry.handle(i, e.message))
            members[d.member]->server.send_shared_object(d.message);
        }
      }
    }
  }
};

TEST(Session, SharedObjectsJoinSetDeleteSendAcrossMembers) {
  SharedObjectRoom room;
  auto& a = room.add();
  auto& b = room.add();
  // A presence slot set by the server before anyone joins.
  room.registry.set_slot("test_so", "u1_ch;cam", "Streamed");
  ASSERT_FALSE(a.client.join_shared_object("test_so"));
  ASSERT_FALSE(b.client.join_shared_object("test_so"));
  room.pump();
  for (auto* m : {&a, &b}) {
    const auto syncs = take<SharedObjectSyncEvent>(m->client_events);
    // The count is exact for both members, so the second join must not cause any event at the
    // first.
    ASSERT_EQ(syncs.size(), 2u);  // clear alone, then the slots
    ASSERT_EQ(syncs[0].changes.size(), 1u);
    EXPECT_EQ(syncs[0].changes[0].code, so::SyncCode::clear);
    ASSERT_EQ(syncs[1].changes.size(), 1u);
    EXPECT_EQ(syncs[1].changes[0].code, so::SyncCode::change);
    EXPECT_EQ(syncs[1].changes[0].name, "u1_ch;cam");
    EXPECT_EQ(*m->client.shared_object("test_so")->slot("u1_ch;cam"), amf::Value("Streamed"));
  }

  ASSERT_FALSE(a.client.set_shared_slot("test_so", "x", 10));
  // The value is compared even though the first change has not been confirmed yet. If it were sent
  // again, the setter would see a second sync below.
  ASSERT_FALSE(a.client.set_shared_slot("test_so", "x", 10));  // unchanged: nothing sent
  room.pump();
  auto sa = take<SharedObjectSyncEvent>(a.client_events);
  ASSERT_EQ(sa.size(), 1u);
  // The member that set the slot gets `success` for its own change, while the others get `change`.
  // Neither event carries an old value.
  EXPECT_EQ(sa[0].changes, (std::vector<so::SyncChange>{{so::SyncCode::success, "x", {}}}));
  auto sb = take<SharedObjectSyncEvent>(b.client_events);
  ASSERT_EQ(sb.size(), 1u);
  EXPECT_EQ(sb[0].changes, (std::vector<so::SyncChange>{{so::SyncCode::change, "x", {}}}));
  EXPECT_EQ(*b.client.shared_object("test_so")->slot("x"), amf::Value(10));

  ASSERT_FALSE(b.client.delete_shared_slot("test_so", "x"));
  room.pump();
  for (auto* m : {&a, &b}) {
    auto s = take<SharedObjectSyncEvent>(m->client_events);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].changes, (std::vector<so::SyncChange>{{so::SyncCode::deleted, "x", {}}}));
    // slot() returns a null pointer for a missing slot, so a dereference like the ones above needs
    // the slot to exist.
    EXPECT_EQ(m->client.shared_object("test_so")->slot("x"), nullptr);
  }

  const amf::Value args[] = {"stop_right_enter", "u2_ch"};
  ASSERT_FALSE(a.client.send_shared_message("test_so", "remote_msg", args));
  room.pump();
  for (auto* m : {&a, &b}) {
    auto sends = take<SharedObjectSendEvent>(m->client_events);
    ASSERT_EQ(sends.size(), 1u);  // the sender gets it too
    EXPECT_EQ(sends[0].handler, "remote_msg");
    EXPECT_EQ(sends[0].args, std::vector<amf::Value>(std::begin(args), std::end(args)));
  }

  // Leaving: no more traffic for that member.
  ASSERT_FALSE(b.client.clear_shared_object("test_so"));
  room.pump();
  // The first member keeps the object alive in the registry, while the member that left has
  // forgotten it altogether and can no longer write to it.
  EXPECT_EQ(room.registry.members("test_so"), std::vector<so::Registry::MemberId>{0});
  EXPECT_EQ(b.client.shared_object("test_so"), nullptr);
  EXPECT_EQ(b.client.set_shared_slot("test_so", "y", 1), Error::unknown_shared_object);
}

TEST(Session, RejectWhenAnotherValueWinsOurPendingChange) {
  so::ClientObject obj("pointer");
  std::vector<so::SyncChange> changes;
  std::vector<so::Event> sends;
  std::vector<so::Event> statuses;
  // Leaves a local change waiting for confirmation. The server's message below carries a different
  // value for the same slot, so it is reported as `reject` with our value as the old one, and the
  // slot takes the server's value.
  ASSERT_TRUE(obj.set("p", "ours"));
  so::Message m{"pointer", 2, false, {}};
  so::Event change;
  change.type = so::EventType::change;
  change.name = "p";
  change.value = "theirs";
  m.events.push_back(change);
  obj.apply(m, changes, sends, statuses);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].code, so::SyncCode::reject);
  EXPECT_EQ(changes[0].old_value, amf::Value("ours"));
  EXPECT_EQ(*obj.slot("p"), amf::Value("theirs"));
}

// ---------------------------------------------------------------- hostile peers

Bytes chunk(std::uint8_t type, const Bytes& payload, std::uint32_t msid = 0) {
  // A new writer for each call means a full header, so the message can be injected without regard
  // to what the connection has sent before on this csid.
  ChunkWriter w;
  Bytes out;
  EXPECT_FALSE(w.write(3, {type, 0, msid}, payload, out));
  return out;
}

TEST(Session, PeerViolationsCloseWithTheirError) {
  // Each row is one malformed input and the error it must close with. In "truncated command" the
  // string claims 7 bytes but only 2 follow. "command without name" starts with the number 1
  // instead of a string. 0xC5 is format 3 on csid 5, which continues an earlier header that this
  // csid never had.
  const struct {
    const char* name;
    Bytes bytes;
    Error error;
  } cases[] = {
      {"unknown message type", chunk(42, {1, 2, 3}), Error::unknown_message_type},
      {"truncated command", chunk(20, test::hex("02 00 07 6F 6E")), Error::amf_bad_length},
      {"command without name", chunk(20, test::hex("00 3F F0 00 00 00 00 00 00")),
       Error::bad_command},
      {"short set chunk size", chunk(1, {0, 0}), Error::bad_control_message},
      {"chunk size zero", chunk(1, {0, 0, 0, 0}), Error::chunk_size_out_of_range},
      {"short user control", chunk(4, {0, 6, 0}), Error::bad_control_message},
      {"bad shared object", chunk(19, {0, 1}), Error::bad_shared_object},
      {"bad aggregate", chunk(22, {9, 0, 0, 9}), Error::bad_aggregate},
      {"fmt 3 without header", test::hex("C5 00 00"), Error::chunk_missing_header},
  };
  for (const auto& c : cases) {
    SessionPair p;
    p.connect_and_create();
    p.client.receive(c.bytes);
    // Needed even if no bytes are left to move, since pump() also collects the events of the
    // closed session.
    p.pump();
    EXPECT_TRUE(p.client.is_closed()) << c.name;
    EXPECT_EQ(p.client.close_reason(), c.error) << c.name;
    const auto errors = take<ErrorEvent>(p.client_events);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    // One violation gives one error event, marked as closing, and then the usual closed status, so
    // an application that watches only statuses still learns of the end.
    EXPECT_TRUE(errors[0].closed);
    EXPECT_EQ(codes(take<StatusEvent>(p.client_events)),
              std::vector<std::string>{"NetConnection.Connect.Closed"})
        << c.name;
    // Nothing more comes out of a closed session.
    p.client.receive(chunk(20, {}));
    EXPECT_FALSE(p.client.has_events());
  }
}

TEST(Session, BadMessagesCanBeDroppedInsteadOfClosing) {
  ClientConfig cc = test::client_config();
  // The same truncated command closes the session in the test above. With this setting the client
  // skips the message, reports it as dropped and stays open.
  cc.close_on_bad_message = false;
  SessionPair p(cc);
  p.connect_and_create();
  p.client.receive(chunk(20, test::hex("02 00 07 6F 6E")));
  p.pump();
  EXPECT_FALSE(p.client.is_closed());
  const auto errors = take<ErrorEvent>(p.client_events);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, Error::message_dropped);
  EXPECT_FALSE(errors[0].closed);
}

TEST(Session, ServerRefusesCommandsBeforeConnectAndPublishOnUnknownStream) {
  {
    SessionPair p;
    // call() itself does not check that a connect came first. The server enforces the order and
    // closes.
    p.client.call("createStream", {}, true);
    p.pump();
    EXPECT_EQ(p.server.close_reason(), Error::protocol_violation);
  }
  {
    SessionPair p;
    p.connect_and_create();
    p.server.receive(p.client.take_output());  // nothing pending
    // Hand-made publish on msid 9, which was never created (chunked with the client's
    // own writer state avoided: a fresh csid).
    ChunkWriter w;
    Bytes body;
    const std::vector<amf::Value> v = {"publish", 0, nullptr, "cam", "live"};
    amf::encode_amf0(v, body);
    Bytes out;
    // Csid 40 is otherwise unused in this test, so a full header from a new writer fits there. The
    // 9 is the message stream id that the server must look up and fail to find.
    ASSERT_FALSE(w.write(40, {20, 0, 9}, body, out));
    p.server.receive(out);
    EXPECT_EQ(p.server.close_reason(), Error::protocol_violation);
  }
}

TEST(Session, LocalCallsInTheWrongStateAreRefused) {
  SessionPair p;
  // Refused calls must leave no trace: the same pair goes on to connect normally below, where
  // exactly one connect request is expected.
  EXPECT_EQ(p.client.publish(1, "x"), Error::invalid_state);
  EXPECT_EQ(p.client.join_shared_object("so"), Error::invalid_state);
  EXPECT_EQ(p.server.accept_connect(), Error::invalid_state);
  const std::uint32_t sid = p.connect_and_create();
  // Once connected, the reason for refusal changes from the session's state to the stream id.
  EXPECT_EQ(p.client.publish(sid + 1, "x"), Error::unknown_stream);
  EXPECT_EQ(p.server.accept_publish(sid), Error::invalid_state);  // no publish request yet
  p.client.close();
  EXPECT_EQ(p.client.send_audio(sid, 0, Bytes{1}), Error::invalid_state);
  // A local close has its own reason, distinct from a lost transport or a fault of the peer.
  EXPECT_EQ(p.client.close_reason(), Error::closed_locally);
}

}  // namespace
}  // namespace rtmp

namespace rtmp {
namespace {

TEST(Session, ClientAcceptsAnswersInAmf3Commands) {
  // A server that answers connect with a type 17 message: format byte, AMF0 name and txn,
  // then the info object as an AMF3 value after a 0x11 switch.
  SessionPair p;
  ConnectOptions o;
  o.app = "live";
  o.object_encoding = 3;
  ASSERT_FALSE(p.client.connect(o));
  p.pump();
  Bytes body = {0x00};
  amf::encode_amf0(amf::Value("_result"), body);
  // The transaction id has to be that of the connect command, which is 1 in RTMP, or the client
  // would not take this as the answer to it.
  amf::encode_amf0(amf::Value(1), body);
  amf::encode_amf0(amf::Value::null(), body);
  body.push_back(0x11);
  amf::encode_amf3(
      amf::Value::object({{"level", "status"}, {"code", "NetConnection.Connect.Success"}}), body);
  ChunkWriter w;
  Bytes wire;
  // Written by hand and given to the client directly, so the server's own accept_connect() is
  // never called and this is the only answer that can make the client connected.
  ASSERT_FALSE(w.write(33, {17, 0, 0}, body, wire));
  p.client.receive(wire);
  p.pump();
  const auto statuses = take<StatusEvent>(p.client_events);
  ASSERT_EQ(codes(statuses), std::vector<std::string>{"NetConnection.Connect.Success"});
  EXPECT_TRUE(p.client.connected());
}

TEST(Session, RegistryCapsObjectsAndSlots) {
  so::Registry registry(so::RegistryLimits{1, 1});
  ASSERT_EQ(registry.use(1, "a", false).size(), 1u);
  // A member's second join costs nothing: no second copy of the object.
  EXPECT_TRUE(registry.use(1, "a", false).empty());
  const auto refused = registry.use(1, "b", false);
  ASSERT_EQ(refused.size(), 1u);
  ASSERT_EQ(refused[0].message.events.size(), 1u);
  EXPECT_EQ(refused[0].message.events[0].type, so::EventType::status);
  EXPECT_EQ(refused[0].message.events[0].name, "SharedObject.ObjectCreationFailed");
  ASSERT_EQ(registry.request_change(1, "a", "x", 1).size(), 1u);
  ASSERT_EQ(registry.request_change(1, "a", "x", 2).size(), 1u);  // existing slot: allowed
  const auto full = registry.request_change(1, "a", "y", 1);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].message.events[0].name, "SharedObject.NoWriteAccess");
  EXPECT_EQ(registry.slots("a")->size(), 1u);
  // Non-members cannot write or send.
  EXPECT_TRUE(registry.request_change(2, "a", "x", 3).empty());
  EXPECT_TRUE(registry.send_message(2, "a", "h", {}).empty());
  // The last member leaving drops a transient object.
  registry.release_all(1);
  EXPECT_EQ(registry.slots("a"), nullptr);
}

}  // namespace
}  // namespace rtmp

namespace rtmp {
namespace {

TEST(Session, CreateStreamAnswersWithBadIdsAreRefused) {
  // Found by fuzzing: a NaN id reached an integer conversion.
  for (double bad : {std::nan(""), 0.0, -1.0, 1.5, 4294967296.0}) {
    SessionPair p;
    ConnectOptions o;
    o.app = "live";
    ASSERT_FALSE(p.client.connect(o));
    p.pump();
    ASSERT_FALSE(p.server.accept_connect());
    p.pump();
    // The request stays in the client's output because pump() is not called again. The real server
    // therefore cannot answer it with a valid id first.
    const double txn = p.client.create_stream();
    Bytes body;
    // Uses the real transaction id, so the client matches this result to its pending createStream
    // and reads the last value as the new stream id.
    const std::vector<amf::Value> v = {"_result", txn, nullptr, bad};
    amf::encode_amf0(v, body);
    ChunkWriter w;
    Bytes wire;
    ASSERT_FALSE(w.write(33, {20, 0, 0}, body, wire));
    p.client.receive(wire);
    // receive() handles the message at once, so the reason can be read without another pump().
    EXPECT_EQ(p.client.close_reason(), Error::bad_command) << bad;
  }
}

}  // namespace
}  // namespace rtmp
