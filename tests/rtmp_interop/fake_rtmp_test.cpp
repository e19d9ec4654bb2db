// The fake's contract that behaviour tests rely on: recorded calls, late Closed after close(),
// records outliving the objects, syncs keeping data in step.
#include "tests/support/fake_rtmp.hpp"

#include <gtest/gtest.h>

#include "tests/support/virtual_time.hpp"

namespace {

using vexa::platform::AmfSlots;
using vexa::platform::AmfValue;
using vexa::platform::RtmpStatus;
using vexa::platform::SyncChange;

// Tasks wait until the test calls run(), which lets it check the state both before and after the
// later turn.
struct Queue : vexa::test::ManualEventQueue {
  void run() { run_pending(); }
};

TEST(FakeRtmp, CloseOfLiveConnectionReportsClosedLaterEvenAfterDestruction) {
  Queue q;
  vexa::test::FakeRtmpService svc(q);
  std::vector<std::string> seen;
  auto nc = svc.create_connection();
  nc->on_status = [&](const RtmpStatus& s) { seen.push_back(s.level + " " + s.code); };
  nc->connect("rtmp://h:1935/app", {"u_ch"});
  svc.connection(0).succeed();
  nc->close();
  // Destroyed while Closed is still pending. The handler runs afterwards all the same, so what it
  // captures, here seen, must outlive the connection object.
  nc.reset();
  // Only Success so far: Closed must not be delivered from inside close().
  EXPECT_EQ(seen, (std::vector<std::string>{"status NetConnection.Connect.Success"}));
  q.run();
  EXPECT_EQ(seen.back(), "status NetConnection.Connect.Closed");
  EXPECT_EQ(svc.take_log(), (std::vector<std::string>{
                                "c1 create", "c1 connect rtmp://h:1935/app \"u_ch\"", "c1 close"}));
  // Not up yet: close reports nothing.
  auto nc2 = svc.create_connection();
  nc2->on_status = [&](const RtmpStatus& s) { seen.push_back(s.code); };
  nc2->connect("rtmpt://h:80/app");
  nc2->close();
  q.run();
  // The two entries are Success and Closed from the first connection; closing the second, which
  // never succeeded, adds none.
  EXPECT_EQ(seen.size(), 2u);
  svc.connection(1).status("NetConnection.Connect.Failed");  // object still alive
  EXPECT_EQ(seen.back(), "NetConnection.Connect.Failed");
}

TEST(FakeRtmp, SharedObjectSyncsKeepDataAndRecordCalls) {
  Queue q;
  vexa::test::FakeRtmpService svc(q);
  svc.auto_success = true;
  auto nc = svc.create_connection();
  auto so = nc->get_shared_object("test_so");
  std::vector<std::vector<SyncChange>> syncs;
  so->on_sync = [&](const std::vector<SyncChange>& c) { syncs.push_back(c); };
  std::vector<std::string> got;
  so->client["remote_msg"] = [&](const vexa::platform::AmfArgs& a) {
    got.push_back(a.at(1).text());
  };
  so->connect();
  // Connections are indexed in creation order. The record plays the server's side of the object
  // that the client holds as so.
  auto& rec = *svc.connection(0).shared_object("test_so");
  // Joining yields two syncs, a clear and then a change for the slot the server already had.
  rec.join_sync({{"a;s", "Streamed"}});
  so->set_property("1", "payload");
  // Still logged as a call, which is why the expected log has two identical set lines but only one
  // success before the delete.
  so->set_property("1", "payload");  // unchanged: no second success
  so->set_property("1", nullptr);
  // Drains queued work before the rejection, so that reject comes last in the expected order.
  q.run();
  rec.reject("x", 7);
  EXPECT_TRUE(rec.send("remote_msg", {"to", "hi", "from"}));
  // No client handler has this name, so the send reports that nothing took it.
  EXPECT_FALSE(rec.send("other", {}));
  ASSERT_EQ(syncs.size(), 5u);
  EXPECT_EQ(syncs[0], (std::vector<SyncChange>{{"clear", "", {}}}));
  EXPECT_EQ(syncs[1], (std::vector<SyncChange>{{"change", "a;s", {}}}));
  EXPECT_EQ(syncs[2], (std::vector<SyncChange>{{"success", "1", {}}}));
  EXPECT_EQ(syncs[3], (std::vector<SyncChange>{{"success", "1", {}}}));  // the delete
  EXPECT_EQ(syncs[4], (std::vector<SyncChange>{{"reject", "x", {}}}));
  // Slot "1" is gone after the delete, and the rejection has stored the server's value 7 under
  // "x".
  EXPECT_EQ(so->data(), (AmfSlots{{"a;s", "Streamed"}, {"x", 7}}));
  EXPECT_EQ(got, (std::vector<std::string>{"hi"}));
  EXPECT_EQ(svc.take_log(),
            (std::vector<std::string>{"c1 create", "c1/test_so get", "c1/test_so connect",
                                      "c1/test_so set 1 = \"payload\"",
                                      "c1/test_so set 1 = \"payload\"", "c1/test_so delete 1"}));
}

}  // namespace
