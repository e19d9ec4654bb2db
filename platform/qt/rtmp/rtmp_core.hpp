#pragma once
// One client connection's machinery: the engine session, its transport, the connect timeout,
// and the routing of session events to the streams and shared objects made on it. Public
// objects (connection, streams, shared objects) are thin handles around it; streams and
// shared objects hold it weakly and die with it.

#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/rtmp/media_bridge.hpp"
#include "platform/qt/rtmp/rtmp_uri.hpp"
#include "platform/qt/rtmp/transport.hpp"
#include "platform/rtmp.hpp"
#include "rtmp/client_session.hpp"

namespace vexa::platform::qt {

using Post = std::function<void(std::function<void()>)>;

// Runs fn on a later turn unless the object behind token has gone meanwhile.
void post_if_alive(const Post& post, std::weak_ptr<void> token, std::function<void()> fn);

// A stream as the core routes to it.
class CoreStream {
 public:
  virtual ~CoreStream() = default;
  virtual void on_connection_up() = 0;  // ask for a stream id now
  virtual void on_stream_created(std::uint32_t stream_id) = 0;
  virtual void on_stream_status(const ::rtmp::StatusEvent& status) = 0;
  virtual void on_media(const ::rtmp::MediaEvent&) {}
  virtual void on_data(const ::rtmp::DataEvent&) {}
  // Publishers: writes its next queued message to the session; false when none may go.
  virtual bool send_next(::rtmp::ClientSession&) { return false; }
  virtual void after_pump(bool sent_any) { (void)sent_any; }
  virtual void on_connection_end() = 0;
};

class CoreSharedObject {
 public:
  virtual ~CoreSharedObject() = default;
  virtual const std::string& name() const = 0;
  virtual void on_connection_up() = 0;
  // values[i]: the slot of changes[i] as the sync left it (nothing: deleted, or a clear).
  virtual void on_object_sync(const std::vector<SyncChange>& changes,
                              const std::vector<std::optional<AmfValue>>& values) = 0;
  virtual void on_object_send(const std::string& handler, const AmfArgs& args) = 0;
  virtual void on_object_status(const std::string& code, const std::string& level) = 0;
  virtual void on_connection_end() = 0;
};

class ConnectionCore {
 public:
  // Publishers write while the transport holds less than this.
  static constexpr std::size_t write_high_water_bytes = 64 * 1024;

  ConnectionCore(Post post, MediaBridge* media, int connect_timeout_ms);
  ~ConnectionCore();
  ConnectionCore(const ConnectionCore&) = delete;
  ConnectionCore& operator=(const ConnectionCore&) = delete;

  // Owner callbacks (the connection handle posts them on).
  std::function<void(const RtmpStatus&)> on_status;
  std::function<void(double transaction_id, const std::string& method, const AmfArgs& args)>
      on_call;

  void start(const RtmpUri& uri, std::vector<std::string> client_methods, const AmfArgs& args);
  // Ends without any status.
  void shutdown();
  bool up() const { return up_; }
  bool ended() const { return ended_; }

  ::rtmp::ClientSession* session() { return session_.get(); }
  const Post& post() const { return post_; }
  MediaBridge* media() const { return media_; }

  // Writes the session's output to the transport.
  void flush();
  // Lets publishers write while the transport has room.
  void pump();
  // The transport's byte counts: written so far, and of those taken by the peer.
  std::uint64_t written_bytes() const { return transport_ ? transport_->written_bytes() : 0; }
  std::uint64_t delivered_bytes() const {
    if (!transport_) return 0;
    const std::uint64_t written = transport_->written_bytes(),
                        undelivered = transport_->undelivered();
    return written > undelivered ? written - undelivered : 0;
  }

  void add(CoreStream* stream);
  void remove(CoreStream* stream);
  // Sends createStream for stream.
  void create_stream(CoreStream* stream);
  void add(CoreSharedObject* object);
  void remove(CoreSharedObject* object);

 private:
  void on_open();
  void on_data(std::span<const std::uint8_t> bytes);
  void on_transport_closed();
  void process_events();
  void handle(::rtmp::StatusEvent& e);
  void handle(::rtmp::CallResultEvent& e);
  void handle(::rtmp::CallEvent& e);
  void handle_sync(const std::string& name, const std::vector<::rtmp::so::SyncChange>& changes);
  CoreStream* stream_by_id(std::uint32_t id) const;
  // The link is gone: Closed after success or a refusal, Failed before.
  void end();
  void finish(bool notify);

  Post post_;
  MediaBridge* media_;
  int connect_timeout_ms_;
  std::unique_ptr<::rtmp::ClientSession> session_;
  std::unique_ptr<Transport> transport_;
  ::rtmp::ConnectOptions options_;
  QTimer timeout_;
  bool started_ = false;
  bool answered_ = false;
  bool up_ = false;
  bool rejected_ = false;
  bool certificate_refused_ = false;  // the TLS peer's certificate failed the check
  bool ended_ = false;
  bool pumping_ = false;
  std::vector<std::uint8_t> out_;
  std::vector<CoreStream*> streams_;
  std::map<double, CoreStream*> creating_;
  std::map<std::uint32_t, CoreStream*> by_id_;
  std::vector<CoreSharedObject*> objects_;
  std::size_t pump_start_ = 0;
};

}  // namespace vexa::platform::qt
