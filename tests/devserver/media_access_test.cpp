// Who may publish, play and steer on the media side, and what one connection's shared-object
// messages may cost: each attack of a client that reaches the port, over loopback sockets.

#include <gtest/gtest.h>

#include <algorithm>

#include "devserver/viewer/viewer_token.hpp"
#include "rtmp_test_client.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;
using rtmp::amf::Value;

// Put in front of "-live_receiver", this makes an application name that claims a session the
// server never issued. Such a name is refused at connect, whereas plain "live_receiver" connects
// as anonymous.
constexpr const char* forged_secret = "0123456789abcdefABCDEF0123456789";

class MediaAccess : public ::testing::Test {
 protected:
  // config() is called here and not in a constructor, so a derived fixture's override takes effect
  // before the server starts. A new server for each test keeps streams and shared objects from
  // carrying over.
  void SetUp() override { server_ = std::make_unique<ServerThread>(config()); }
  virtual Config config() { return test_config(); }
  int port() const { return server_->media_port(); }
  std::string app(const std::string& user) const { return sign_in_app(*server_, user); }
  std::string monitor_key() const { return server_->config().monitor_key; }

  std::unique_ptr<ServerThread> server_;
};

TEST_F(MediaAccess, OnlyTheOwnAccountOrTheTitlesKeyPublishesATitle) {
  struct Attempt {
    const char* what;
    const char* user;  // whose session; null: anonymous
    const char* stream;
  };
  // Each holds its connection and tries before the owner does (today's hijack).
  const Attempt attempts[] = {
      {"anonymous", nullptr, "field_camera"},
      {"anonymous, the _flv form", nullptr, "field_camera_flv"},
      {"another account's session", "demo", "field_camera"},
      {"another account's session, the _flv form", "demo", "field_camera_flv"},
      {"a wrong key", nullptr, "field_camera?key=wrong"},
      {"another title's key", nullptr, "field_camera?key=Key-instructor_camera"},
      {"the monitor key", nullptr, "field_camera?key=MonitorKey0123456789"},
  };
  // Keeps the refused connections open until the test ends, so the owner has to succeed while they
  // are all still there.
  std::vector<std::unique_ptr<RtmpTestClient>> held;
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    auto c = std::make_unique<RtmpTestClient>(port());
    const std::string application = a.user ? app(a.user) : std::string("live_receiver");
    // Connecting without a session, or with another account's, is allowed; the refusal comes only
    // at publish, where the stream name and its key are known.
    ASSERT_EQ(c->connect(application), "NetConnection.Connect.Success");
    EXPECT_NE(c->publish(c->create_stream(), a.stream), "NetStream.Publish.Start");
    held.push_back(std::move(c));
  }
  // Unlike a missing session, a false one already fails at connect, so there is no publish to try.
  RtmpTestClient forged(port());
  EXPECT_EQ(forged.connect(std::string(forged_secret) + "-live_receiver"),
            "NetConnection.Connect.Rejected");

  // The owner's session publishes the title and its _flv form; a third-party publisher
  // with the title's key publishes the other account's title.
  RtmpTestClient field(port());
  ASSERT_EQ(field.connect(app("field")), "NetConnection.Connect.Success");
  EXPECT_EQ(field.publish(field.create_stream(), "field_camera"), "NetStream.Publish.Start");
  // The same connection publishes a second stream, so the account's right covers the _flv form
  // beside the plain title.
  EXPECT_EQ(field.publish(field.create_stream(), "field_camera_flv"), "NetStream.Publish.Start");
  RtmpTestClient keyed(port());
  ASSERT_EQ(keyed.connect("live_receiver"), "NetConnection.Connect.Success");
  EXPECT_EQ(keyed.publish(keyed.create_stream(), "instructor_camera?key=Key-instructor_camera"),
            "NetStream.Publish.Start");
  EXPECT_TRUE(server_->wait_for_line(
      "publish: rtmp://127.0.0.1:" + std::to_string(port()) + "/live_receiver/instructor_camera",
      2s, true));
}

TEST_F(MediaAccess, PlayersNeedTheAccountAChannelPeerOrAKey) {
  // This publisher stays connected through the whole loop below. The stream therefore exists for
  // all players, and a failed play comes from the access rule, not from a missing stream.
  RtmpTestClient field(port());
  ASSERT_EQ(field.connect(app("field"), {Value("field_ch01")}), "NetConnection.Connect.Success");
  ASSERT_EQ(field.publish(field.create_stream(), "field_camera"), "NetStream.Publish.Start");
  // The instructor's publishing connections, one on the field user's channel and one not.
  const std::string peer_app = app("instructor");
  RtmpTestClient peer(port());
  ASSERT_EQ(peer.connect(peer_app, {Value("instructor_ch01")}), "NetConnection.Connect.Success");
  const std::string stranger_app = app("instructor");
  RtmpTestClient stranger(port());
  ASSERT_EQ(stranger.connect(stranger_app, {Value("instructor_ch02")}),
            "NetConnection.Connect.Success");

  // `age_s` shifts an expiry of one hour from now: 0 leaves the token valid for 3600 s, and -7200
  // puts its end 3600 s in the past. The server's own secret signs it, so a refusal can only come
  // from the stream name or the expiry.
  const auto token = [&](std::int64_t age_s, const std::string& stream) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return sign_viewer_token(server_->config().viewer_token_secret,
                             {"field", stream, now + 3600 + age_s});
  };
  struct Player {
    const char* what;
    std::string application;  // of the receiving connection
    std::string stream;
    bool plays;
  };
  // "the own account" signs in again instead of reusing the publisher's session, so it shows that
  // access follows the account. The two rows with a wrong stream or an expired time carry properly
  // signed tokens, which shows that a good signature alone is not enough.
  const Player players[] = {
      {"anonymous", "live_zadmin", "field_camera", false},
      {"anonymous, the publishing application", "live_receiver", "field_camera", false},
      {"another account", receiving_app(app("demo")), "field_camera", false},
      {"an instructor on another channel", receiving_app(stranger_app), "field_camera", false},
      {"a wrong key", "live_zadmin", with_key("field_camera", "wrong"), false},
      {"the own account", receiving_app(app("field")), "field_camera", true},
      {"the channel peer", receiving_app(peer_app), "field_camera", true},
      {"the monitor key", "live_zadmin", with_key("field_camera", monitor_key()), true},
      {"the title's key", "live_zadmin", with_key("field_camera", "Key-field_camera"), true},
      {"a viewer token of the stream", "live_zadmin",
       "field_camera?token=" + token(0, "field_camera"), true},
      {"a viewer token of another stream", "live_zadmin",
       "field_camera?token=" + token(0, "instructor_camera"), false},
      {"an expired viewer token", "live_zadmin",
       "field_camera?token=" + token(-7200, "field_camera"), false},
  };
  for (const Player& p : players) {
    SCOPED_TRACE(p.what);
    // A new connection for each row, so that a right granted to one player cannot help the next.
    RtmpTestClient c(port());
    // Connecting succeeds even for players who may not watch; the decision falls at play, once the
    // stream is named.
    ASSERT_EQ(c.connect(p.application), "NetConnection.Connect.Success");
    const std::string code = c.play(c.create_stream(), p.stream);
    if (p.plays) {
      EXPECT_EQ(code, "NetStream.Play.Start");
    } else {
      EXPECT_EQ(code, "NetStream.Play.Failed");
    }
  }
}

// False both when the client has no such object and when its join is not yet confirmed, so it
// serves as a condition to wait on and as a check that a join was refused.
bool joined(RtmpTestClient& c, const std::string& object) {
  const auto* o = c.session().shared_object(object);
  return o && o->joined();
}

TEST_F(MediaAccess, PartyTagsAndTheRemoteAssistObjectsNeedTheOwnSession) {
  // The instructor in place, waiting for its peer.
  RtmpTestClient instructor(port());
  ASSERT_EQ(instructor.connect(app("instructor"), {Value("instructor_ch01")}),
            "NetConnection.Connect.Success");
  for (const char* o : {"test_so", "pointer"}) instructor.session().join_shared_object(o);
  ASSERT_TRUE(instructor.pump_until([&] { return joined(instructor, "pointer"); }));

  // A tag is accepted only if it starts with the session's own user, then an underscore, then
  // something more. "field_" has the right user but an empty rest, so it is refused like a
  // stranger's tag.
  struct Claim {
    const char* what;
    std::string application;
    const char* tag;
  };
  const Claim claims[] = {
      {"anonymous, the field user's tag", "live_receiver", "field_ch01"},
      {"another account, the instructor's tag", app("demo"), "instructor_ch01"},
      {"another account, the field user's tag", app("demo"), "field_ch01"},
      {"the own user with nothing after it", app("field"), "field_"},
      {"a forged session", std::string(forged_secret) + "-live_receiver", "field_ch01"},
  };
  for (const Claim& c : claims) {
    SCOPED_TRACE(c.what);
    RtmpTestClient claimant(port());
    EXPECT_EQ(claimant.connect(c.application, {Value(c.tag)}), "NetConnection.Connect.Rejected");
  }

  // Without a session a connection joins nothing, so it neither writes slots nor sends.
  RtmpTestClient anonymous(port());
  ASSERT_EQ(anonymous.connect("live_receiver"), "NetConnection.Connect.Success");
  for (const char* o : {"test_so", "pointer", "grasstype_so"})
    anonymous.session().join_shared_object(o);
  // The slot name starts with the field user's tag, as that user's real write further down does,
  // so the missing session is the only difference between the two attempts.
  anonymous.session().set_shared_slot("pointer", "field_ch01;instructor_camera", Value("9,9"));
  const Value forged[] = {Value("instructor_ch01"), Value("lock"), Value("field_ch01")};
  anonymous.session().send_shared_message("test_so", "remote_msg", forged);
  anonymous.flush();
  // There is no event to wait for when something must not happen, so a fixed time passes. The
  // instructor is then pumped as well, since a forwarded change or message would show up only on
  // its side.
  anonymous.pump_for(300ms);
  EXPECT_FALSE(joined(anonymous, "test_so"));
  EXPECT_FALSE(joined(anonymous, "pointer"));
  instructor.pump_for(200ms);
  EXPECT_TRUE(slots_of(instructor, "pointer").empty());
  EXPECT_TRUE(instructor.all<rtmp::SharedObjectSendEvent>().empty());

  // The field user's own session, with its own tag, does all of it.
  RtmpTestClient field(port());
  ASSERT_EQ(field.connect(app("field"), {Value("field_ch01")}), "NetConnection.Connect.Success");
  for (const char* o : {"test_so", "pointer"}) field.session().join_shared_object(o);
  ASSERT_TRUE(field.pump_until([&] { return joined(field, "pointer"); }));
  field.session().set_shared_slot("pointer", "field_ch01;instructor_camera", Value("9,9"));
  const Value msg[] = {Value("instructor_ch01"), Value("hello"), Value("field_ch01")};
  field.session().send_shared_message("test_so", "remote_msg", msg);
  field.flush();
  // The exact counts look back over the whole test: one slot and one message in total means that
  // the field user's got through and that nothing from the anonymous connection arrived late.
  ASSERT_TRUE(instructor.pump_until([&] {
    return slots_of(instructor, "pointer") == Slots{{"field_ch01;instructor_camera", "9,9"}} &&
           instructor.all<rtmp::SharedObjectSendEvent>().size() == 1;
  }));
}

// ------------------------------------------------------------------ shared-object budgets

class SharedObjectBudgets : public MediaAccess {
 protected:
  // The limits are set low enough to reach quickly, yet leave room for the tests' setup: five
  // slots of 180,000 characters make 900,000 bytes, below the 1,048,576 allowed, and 50 events fit
  // in a message of at most 64.
  Config config() override {
    Config c = test_config();
    c.limits.shared_object_max_events_per_message = 64;
    c.limits.shared_object_max_objects_per_connection = 8;
    c.limits.shared_object_max_slots_per_connection = 32;
    c.limits.shared_object_max_bytes_per_connection = 1024 * 1024;
    return c;
  }
  /// A tester connection that has joined `object`.
  std::unique_ptr<RtmpTestClient> member(const std::string& object, std::vector<Value> args = {}) {
    // Returns an empty pointer if the connect is refused or if the join is never confirmed, so
    // testing the result covers both steps. Dropping the pointer closes the connection, so callers
    // keep it for as long as the member should stay.
    auto c = std::make_unique<RtmpTestClient>(port());
    if (c->connect(app("tester"), std::move(args)) != "NetConnection.Connect.Success") return {};
    c->session().join_shared_object(object);
    if (!c->pump_until([&] { return joined(*c, object); })) return {};
    return c;
  }
};

rtmp::so::Event event(rtmp::so::EventType type, std::string name = {}, Value value = {}) {
  rtmp::so::Event e;
  e.type = type;
  e.name = std::move(name);
  e.value = std::move(value);
  return e;
}

// Counts the syncs received since the connection began, the one for the first join included, so
// callers compare the count before and after a step.
std::size_t syncs_of(const RtmpTestClient& c, const std::string& object) {
  std::size_t n = 0;
  for (const auto& s : c.all<rtmp::SharedObjectSyncEvent>()) n += s.name == object ? 1 : 0;
  return n;
}

TEST_F(SharedObjectBudgets, RepeatedJoinsOfALargeObjectAreAnsweredOnce) {
  // 900 kB in the speed-test object of the title "cam".
  auto writer = member("cam");
  ASSERT_TRUE(writer);
  for (int i = 1; i <= 5; ++i)
    writer->session().set_shared_slot("cam", std::to_string(i), Value(std::string(180'000, 'x')));
  writer->flush();
  auto attacker = member("cam");
  ASSERT_TRUE(attacker);
  ASSERT_TRUE(attacker->pump_until([&] { return slots_of(*attacker, "cam").size() == 5; }));
  // Taken only once all five slots have arrived, so the copy sent for the first join is already
  // counted and cannot be mistaken for an answer to the repeats.
  const std::size_t before = syncs_of(*attacker, "cam");
  // 50 joins in one message: today one copy of the object per join.
  attacker->session().send_shared_events(
      "cam", std::vector<rtmp::so::Event>(50, event(rtmp::so::EventType::use)));
  attacker->flush();
  attacker->pump_for(500ms);
  // The 50 joins stay under the limit of 64 events, so the message is not refused for its size;
  // the count holds because joining again sends no new copy. Answering them all would mean 50
  // times 900,000 bytes, about 45 MB.
  EXPECT_EQ(syncs_of(*attacker, "cam"), before);
  EXPECT_FALSE(attacker->closed());
}

TEST_F(SharedObjectBudgets, OneConnectionCannotFloodOrFillTheObjectsOfOthers) {
  auto victim = member("pointer", {Value("alice_ch1")});
  ASSERT_FALSE(victim);  // alice's tag is not the tester's
  // Both members belong to the tester account and differ only in the tag, ch1 or ch2. Budgets are
  // counted per connection, so one must not use up what the other may write.
  victim = member("pointer", {Value("tester_ch2")});
  ASSERT_TRUE(victim);
  auto attacker = member("pointer", {Value("tester_ch1")});
  ASSERT_TRUE(attacker);

  // A message of many tiny changes is refused whole, not applied one by one.
  std::vector<rtmp::so::Event> flood;
  // 5000 events are far above the limit of 64 per message, though they name only 1000 different
  // slots. The names carry the sender's own tag, so the refusal is due to the number of events and
  // not to the slots' owner.
  for (int i = 0; i < 5000; ++i)
    flood.push_back(event(rtmp::so::EventType::request_change,
                          "tester_ch1;s" + std::to_string(i % 1000), Value(std::to_string(i))));
  attacker->session().send_shared_events("pointer", std::move(flood));
  attacker->flush();
  // The refusal status shows that the server has dealt with the message. Without this wait, the
  // empty object seen by the other member could just mean that nothing had been handled yet.
  ASSERT_TRUE(attacker->pump_until(
      [&] { return !attacker->all<rtmp::SharedObjectStatusEvent>().empty(); }));
  EXPECT_EQ(attacker->all<rtmp::SharedObjectStatusEvent>().front().code,
            "SharedObject.NoWriteAccess");
  victim->pump_for(200ms);
  EXPECT_TRUE(slots_of(*victim, "pointer").empty());

  // Slots one by one: the connection's own budget ends before the object's.
  for (int i = 0; i < 1100; ++i) {
    attacker->session().set_shared_slot("pointer", "tester_ch1;s" + std::to_string(i),
                                        Value("1,1"));
  }
  attacker->flush();
  attacker->pump_for(500ms);
  // Written after the other connection has spent its budget, which shows that the object itself
  // still has room for a different member.
  victim->session().set_shared_slot("pointer", "tester_ch2;cam", Value("5,5"));
  victim->flush();
  ASSERT_TRUE(victim->pump_until([&] {
    for (const auto& sync : victim->all<rtmp::SharedObjectSyncEvent>()) {
      for (const auto& ch : sync.changes) {
        // The success code confirms the write to its sender; the name is compared too, so that
        // only this member's own slot counts.
        if (ch.code == rtmp::so::SyncCode::success && ch.name == "tester_ch2;cam") return true;
      }
    }
    return false;
  }));
  EXPECT_TRUE(victim->all<rtmp::SharedObjectStatusEvent>().empty());
  // 32 slots from the connection that used up its budget plus the one written here make 33.
  // Without a limit per connection, the 1100 attempts could have left far more.
  EXPECT_LE(slots_of(*victim, "pointer").size(), 33u);
}

TEST_F(SharedObjectBudgets, TheClientsObjectNamesCannotBeUsedUp) {
  // One connection asks for thousands of objects; the names the client joins stay open to
  // everyone else.
  auto attacker = member("cam");
  ASSERT_TRUE(attacker);
  for (int i = 0; i < 4096; ++i) attacker->session().join_shared_object("o" + std::to_string(i));
  attacker->flush();
  attacker->pump_for(500ms);
  std::size_t joined_by_attacker = 0;
  // Zero is stricter than the budget of 8 objects, which would have left room for more beside
  // "cam". So names like "o0" are refused for what they are, not because the budget ran out.
  for (int i = 0; i < 4096; ++i) joined_by_attacker += joined(*attacker, "o" + std::to_string(i));
  EXPECT_EQ(joined_by_attacker, 0u);
  // The connection that asked for the 4096 names is still open here, so these joins succeed beside
  // it and not because it left. The members are temporary and close before the next name is tried.
  for (const char* object : {"test_so", "pointer", "grasstype_so", "os_so", "sound"}) {
    SCOPED_TRACE(object);
    EXPECT_TRUE(member(object));
  }
}

}  // namespace
}  // namespace devserver::test
