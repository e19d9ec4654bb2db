/*
 * Implements the connection handle that users hold and the service that makes it. connect() parses
 * the address and starts a fresh ConnectionCore, whose reports are posted so that user handlers
 * run on a later turn. Streams and shared objects are created against whichever core is current.
 * Queued tasks that use the handle are guarded by alive_ and lapse once it is destroyed.
 */
#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/rtmp/rtmp_core.hpp"
#include "platform/qt/rtmp/rtmp_handles.hpp"
#include "platform/qt/rtmp/rtmp_uri.hpp"

namespace vexa::platform::qt {

// Steady clock, so only differences between two readings mean anything; changes to the system time
// don't affect them.
double monotonic_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

namespace {

class QtRtmpConnection final : public RtmpConnection {
 public:
  QtRtmpConnection(Post post, MediaBridge* media, PublishTap* tap, int timeout_ms)
      : post_(std::move(post)), media_(media), tap_(tap), timeout_ms_(timeout_ms) {}
  ~QtRtmpConnection() override {
    // The core's callbacks capture this, so the core is ended, without a status, before the
    // handle's members go.
    if (core_) core_->shutdown();
  }

  void connect(const std::string& uri, const AmfArgs& args) override {
    if (core_) core_->shutdown();  // a second connect replaces the first, quietly
    core_.reset();
    uri_ = uri;
    auto parsed = parse_rtmp_uri(uri);
    if (!parsed) {
      // The old core is already gone here, so after a bad URI connected() is false and close()
      // does nothing.
      deliver({"error", std::string(rtmp_code::connect_failed), "bad URI"});
      return;
    }
    core_ = std::make_shared<ConnectionCore>(post_, media_, timeout_ms_);
    core_->on_status = [this](const RtmpStatus& status) { deliver(status); };
    core_->on_call = [this](double, const std::string& method, const AmfArgs& call_args) {
      post_if_alive(post_, alive_, [this, method, call_args] {
        // The handler is looked up when the task runs, not when the call arrived, so a change to
        // client in between takes effect.
        auto it = client.find(method);
        if (it == client.end() || !it->second) return;
        // Calling a copy lets the handler replace or remove its own entry in client.
        auto handler = it->second;
        handler(call_args);
      });
    };
    std::vector<std::string> methods;
    // The core gets the names as they are now; methods added later are not in its list.
    for (const auto& [name, handler] : client) methods.push_back(name);
    core_->start(*parsed, std::move(methods), args);
  }

  void close() override {
    if (!core_) return;
    // Must be read before shutdown(), which clears the core's up state.
    const bool was_up = core_->up();
    core_->shutdown();
    if (!was_up) return;
    // Reported even when this object is destroyed before the next turn.
    auto handler = on_status;
    post_([handler] {
      if (handler) handler({"status", std::string(rtmp_code::connect_closed), ""});
    });
  }

  bool connected() const override { return core_ && core_->up(); }
  const std::string& uri() const override { return uri_; }

  std::unique_ptr<PublishedStream> create_published_stream() override {
    return make_published_stream(core_, post_, tap_);
  }
  std::unique_ptr<PlayedStream> create_played_stream() override {
    return make_played_stream(core_, post_);
  }
  std::unique_ptr<RemoteSharedObject> get_shared_object(const std::string& name,
                                                        bool persistent) override {
    return make_shared_object(core_, post_, name, persistent);
  }

 private:
  void deliver(RtmpStatus status) {
    post_if_alive(post_, alive_, [this, status = std::move(status)] {
      auto handler = on_status;
      if (handler) handler(status);
    });
  }

  Post post_;
  MediaBridge* media_;
  PublishTap* tap_;
  int timeout_ms_;
  std::shared_ptr<ConnectionCore> core_;
  std::string uri_;
  // Only its lifetime matters: tasks hold it weakly and skip their work once the handle has
  // released it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

QtRtmpService::QtRtmpService(EventQueue* events, MediaBridge* media)
    : events_(events), media_(media) {}

QtRtmpService::~QtRtmpService() = default;

std::unique_ptr<RtmpConnection> QtRtmpService::create_connection() {
  Post post;
  if (events_) {
    // Captures the queue pointer rather than the service, so a connection can go on posting after
    // the service is gone, but not after the queue is.
    post = [events = events_](std::function<void()> task) { events->post(std::move(task)); };
  } else {
    post = [](std::function<void()> task) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                Qt::QueuedConnection);
    };
  }
  return std::make_unique<QtRtmpConnection>(std::move(post), media_, tap_, connect_timeout_ms_);
}

}  // namespace vexa::platform::qt
