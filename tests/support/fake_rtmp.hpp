#pragma once
// A scripted RtmpService for behaviour tests. Every call the code under test makes is recorded
// as one line of FakeRtmpService::log (compare whole sequences); the test plays the server
// through the records: status events, server calls, shared-object syncs and sends.
//
// Names in the log: connections "c1", "c2"... in creation order; published streams "c1.p1",
// played streams "c1.v1", shared objects "c1/name". Values are written as in amf_text():
// strings in double quotes, numbers as %g, null, undefined, {k: v, ...}, [a, b].
//
// Records outlive the objects handed out, so a test can inspect a connection the code has
// already dropped. Events the test triggers are delivered at once (the test call is its own
// event turn); a close() of a connected connection posts "NetConnection.Connect.Closed" to
// the EventQueue, as the real client does.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtmp.hpp"
#include "platform/timers.hpp"

namespace vexa::test {

std::string amf_text(const platform::AmfValue& value);
std::string amf_args_text(const platform::AmfArgs& args);  // "a, b, c"

class FakeRtmpService;
class FakeConnection;
class FakePublishedStream;
class FakePlayedStream;
class FakeSharedObject;

// What the test sees of one published stream.
struct PublishedStreamRecord {
  std::string id;  // "c1.p1"
  FakeRtmpService* service = nullptr;
  FakePublishedStream* live = nullptr;  // null once the code dropped the object
  std::string name;                     // last publish() name; empty after unpublish()
  std::string type;
  bool publishing = false;
  bool closed = false;
  double buffer_time = 0.1;
  double buffer_length = 0;  // set by the test
  platform::Camera* camera = nullptr;
  platform::Microphone* microphone = nullptr;
  platform::VideoStreamSettings video;

  // Delivers a status to the stream's handler (level "error" for codes ending in
  // "Failed", "NotFound" or "BadName", else "status", unless given).
  void status(std::string_view code, std::string_view description = "",
              std::string_view level = "");
};

struct PlayedStreamRecord {
  std::string id;  // "c1.v1"
  FakeRtmpService* service = nullptr;
  FakePlayedStream* live = nullptr;
  std::string name;
  bool closed = false;
  double buffer_time = 0.1;
  double buffer_length = 0;  // set by the test
  double current_fps = 0;    // set by the test

  void status(std::string_view code, std::string_view description = "",
              std::string_view level = "");
  void metadata(const platform::AmfValue& value);
  // Calls a data-message handler of the stream's client table; false when absent.
  bool data(const std::string& handler, const platform::AmfArgs& args);
};

struct SharedObjectRecord {
  std::string id;  // "c1/test_so"
  FakeRtmpService* service = nullptr;
  FakeSharedObject* live = nullptr;
  std::string name;
  bool persistent = false;
  bool joined = false;
  platform::AmfSlots data;

  // The server's answer to a join: {clear} and then one change per slot given.
  void join_sync(const platform::AmfSlots& slots = {});
  // Another member (or the server) set a slot: stores it, sync {change, name, old value}.
  void remote_change(const std::string& slot, const platform::AmfValue& value);
  // Several remote changes in one sync.
  void remote_changes(const platform::AmfSlots& slots);
  void remote_delete(const std::string& slot);
  // Our change was accepted: sync {success, name}.
  void success(const std::string& slot);
  // Our change lost: stores the server's value, sync {reject, name, our value}.
  void reject(const std::string& slot, const platform::AmfValue& server_value);
  // Any hand-made change list (data is not touched).
  void sync(const std::vector<platform::SyncChange>& changes);
  // A send reaching this member; false when the client table has no such handler.
  bool send(const std::string& handler, const platform::AmfArgs& args);
};

struct ConnectionRecord {
  std::string id;  // "c1"
  FakeRtmpService* service = nullptr;
  FakeConnection* live = nullptr;
  std::string uri;
  platform::AmfArgs args;
  bool connect_called = false;
  bool connected = false;
  bool closed = false;
  std::vector<std::shared_ptr<PublishedStreamRecord>> published;
  std::vector<std::shared_ptr<PlayedStreamRecord>> played;
  std::vector<std::shared_ptr<SharedObjectRecord>> shared_objects;

  // Delivers a status; "NetConnection.Connect.Success" marks the connection connected and
  // "NetConnection.Connect.Closed" / "...Failed" mark it ended. Level as for streams, with
  // "Rejected" also "error".
  void status(std::string_view code, std::string_view description = "",
              std::string_view level = "");
  // "NetConnection.Connect.Success" with the description "Connection succeeded.".
  void succeed();
  // The server calls a client method; false when the client table has no such handler.
  bool server_call(const std::string& method, const platform::AmfArgs& args);

  // Last object of that kind created on this connection (null when none).
  PublishedStreamRecord* published_stream() const;
  PlayedStreamRecord* played_stream() const;
  SharedObjectRecord* shared_object(std::string_view name) const;
};

class FakeRtmpService : public platform::RtmpService {
 public:
  explicit FakeRtmpService(platform::EventQueue& events) : events_(events) {}
  ~FakeRtmpService() override;

  std::unique_ptr<platform::RtmpConnection> create_connection() override;

  // Every connection created, in order (index 0 is "c1").
  const std::vector<std::shared_ptr<ConnectionRecord>>& connections() const { return connections_; }
  ConnectionRecord& connection(std::size_t index) const { return *connections_.at(index); }
  // The last connection created whose uri starts with prefix (null when none).
  ConnectionRecord* connection_to(std::string_view uri_prefix) const;

  // Every call made by the code under test, in order.
  std::vector<std::string> log;
  // Returns the log and empties it.
  std::vector<std::string> take_log();

  platform::EventQueue& events() { return events_; }

  // connect() of a shared object posts join_sync() with no slots to the EventQueue.
  bool auto_join = false;
  // set_property() that changes a slot posts success() for it to the EventQueue.
  bool auto_success = false;

 private:
  platform::EventQueue& events_;
  std::vector<std::shared_ptr<ConnectionRecord>> connections_;
};

}  // namespace vexa::test
