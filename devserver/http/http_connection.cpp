/*
 * Runs one HTTP/1.1 conversation over a Wire and keeps the set of such connections. Wire callbacks
 * and start() lead into process(), which moves bytes from the wire through pending_ into the
 * parser and hands each complete request to the handler; the answer comes back through answered()
 * and send(). busy_ holds back the next request until then, and closing_ stops reading for good.
 * ConnectionSet sweeps its connections for passed deadlines and erases each one from the event
 * loop after finish() has reported its end.
 */
#include "devserver/http/http_connection.hpp"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <utility>

namespace devserver::http {
namespace {
constexpr std::size_t read_chunk_bytes = 64 * 1024;

/// A response body written straight to the connection's wire while it lives.
class WireBody final : public BodyStream {
 public:
  // The stream can outlive the Connection that owns the wire. alive_ expires with the Connection,
  // so each method tests it before touching wire_.
  WireBody(Wire& wire, std::weak_ptr<bool> alive) : wire_(wire), alive_(std::move(alive)) {}
  void write(std::span<const std::uint8_t> bytes) override {
    if (alive_.expired() || closed_) return;
    wire_.send(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::size_t queued_bytes() const override { return alive_.expired() ? 0 : wire_.unsent_bytes(); }
  void close() override {
    if (alive_.expired() || closed_) return;
    closed_ = true;
    wire_.close_when_sent();
  }

 private:
  Wire& wire_;
  std::weak_ptr<bool> alive_;
  bool closed_ = false;
};

}  // namespace

Connection::Connection(std::unique_ptr<Wire> wire, ConnectionInfo info, Handler handler,
                       ConnectionOptions options, std::function<void()> on_finished)
    : wire_(std::move(wire)),
      handler_(std::move(handler)),
      options_(options),
      on_finished_(std::move(on_finished)),
      info_(std::move(info)),
      parser_(options.limits) {
  wire_->on_readable = [this] { process(); };
  wire_->on_sent = [this] { process(); };
  wire_->on_ended = [this] { finish(); };
}

Handler answer_now(SyncHandler handler) {
  return [handler = std::move(handler)](const Request& r, const ConnectionInfo& info,
                                        Respond respond) { respond(handler(r, info)); };
}

// wire_ is the first member and so is destroyed last. A callback from it at that point would reach
// members that are already gone, hence the three are cleared here.
Connection::~Connection() {
  *alive_ = false;
  wire_->on_readable = nullptr;
  wire_->on_sent = nullptr;
  wire_->on_ended = nullptr;
}

void Connection::start() {
  enter(Phase::idle);
  process();
}

// Replaces the old deadline with that of the new phase: entering idle at 1,000,000 ms with the
// default 30,000 gives 1,030,000. Answering has none, since the handler may hold a request for
// long.
void Connection::enter(Phase phase) {
  phase_ = phase;
  int timeout_ms = 0;
  switch (phase) {
    case Phase::idle:
      timeout_ms = options_.idle_timeout_ms;
      break;
    case Phase::head:
      timeout_ms = options_.header_timeout_ms;
      break;
    case Phase::body:
      timeout_ms = options_.body_timeout_ms;
      break;
    case Phase::answering:
      deadline_ms_ = 0;
      return;
  }
  deadline_ms_ = ConnectionSet::now_ms() + timeout_ms;
}

void Connection::expire(std::int64_t now_ms) {
  if (finished_ || deadline_ms_ == 0 || now_ms < deadline_ms_) return;
  // Set first, so that a process() called from within abort() does nothing. finish() acts only
  // once, even if the wire reports its end too.
  closing_ = true;
  wire_->abort();
  finish();
}

void Connection::process() {
  processing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{processing_};
  while (!closing_ && !busy_) {
    // With too much unsent, input stays where it is until on_sent calls process() again.
    if (wire_->unsent_bytes() > options_.max_unsent_bytes) return;
    // The wire is read only when pending_ is empty, so pipelined requests that are already here
    // are served first.
    if (pending_.empty() && wire_->read(pending_, read_chunk_bytes) == 0) return;
    const std::size_t used = parser_.feed(pending_);
    pending_.erase(0, used);
    // Each deadline starts once, where its part of the request starts.
    if (used > 0 && phase_ == Phase::idle) enter(Phase::head);
    if (parser_.awaiting_body() && phase_ == Phase::head) enter(Phase::body);
    if (parser_.failed()) {
      send(error_response(status_for(parser_.error())), false, false);
      return;
    }
    if (parser_.awaiting_body() && parser_.expects_continue() && !continue_sent_) {
      continue_sent_ = true;
      wire_->send("HTTP/1.1 100 Continue\r\n\r\n");
    }
    if (parser_.complete()) {
      Request request = parser_.take();
      continue_sent_ = false;
      // Set before the handler runs, because an immediate answer clears it inside the call and the
      // loop then goes on with the next request.
      busy_ = true;
      enter(Phase::answering);
      // The request lives only until this block ends, while the answer may come later, so the
      // callback carries copies of what it needs. It tests alive before busy_, which belongs to a
      // Connection that may be gone.
      std::weak_ptr<bool> alive = alive_;
      const bool keep_alive = request.keep_alive;
      const bool head_only = request.method == "HEAD";
      handler_(request, info_, [this, alive, keep_alive, head_only](Response response) {
        if (alive.expired() || !busy_) return;
        answered(response, keep_alive, head_only);
      });
    }
  }
}

// An answer given inside process() returns to the loop there instead of calling process() again,
// so a long row of pipelined requests does not deepen the stack.
void Connection::answered(const Response& response, bool keep_alive, bool head_only) {
  busy_ = false;
  if (closing_) return;
  send(response, keep_alive, head_only);
  if (closing_) return;
  enter(Phase::idle);
  // A late answer: go on with requests that arrived meanwhile.
  if (!processing_) process();
}

void Connection::send(const Response& response, bool keep_alive, bool head_only) {
  if (head_only) {
    wire_->send(serialize(response, keep_alive, head_only));
  } else {
    wire_->send(serialize(response, keep_alive, head_only), response.shared_body,
                response.body_file);
  }
  if (response.open_stream && !head_only) {
    // The body follows as it comes; nothing else is read from this connection.
    closing_ = true;
    deadline_ms_ = 0;
    stream_ = std::make_shared<WireBody>(*wire_, alive_);
    response.open_stream(stream_);
    // The wire may have ended while the head went out: the stream learns it at once.
    if (finished_ && stream_->on_closed) std::exchange(stream_->on_closed, nullptr)();
    return;
  }
  // With open_stream only a HEAD answer gets this far: its stream is not opened, but serialize()
  // has announced "Connection: close", so the wire must close.
  if (!keep_alive || response.close || response.open_stream) {
    closing_ = true;
    deadline_ms_ = 0;
    wire_->close_when_sent();
  }
}

void Connection::finish() {
  if (finished_) return;
  finished_ = true;
  closing_ = true;
  deadline_ms_ = 0;
  if (stream_ && stream_->on_closed) {
    auto closed = std::move(stream_->on_closed);
    stream_->on_closed = nullptr;
    closed();
  }
  if (on_finished_) on_finished_();
}

namespace {
// A deadline is noticed by the first sweep at or after it, so about 100 ms late at worst while the
// event loop is free.
constexpr int sweep_ms = 100;
}

ConnectionSet::ConnectionSet(QObject* context) : context_(context) {
  sweep_.setInterval(sweep_ms);
  QObject::connect(&sweep_, &QTimer::timeout, &sweep_, [this] {
    const std::int64_t now = now_ms();
    // Ended ones leave later (deferred), so the map stays as it is while it is walked.
    for (const auto& [raw, connection] : connections_) raw->expire(now);
  });
}

std::int64_t ConnectionSet::now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::size_t ConnectionSet::count_from(const QHostAddress& address) const {
  std::size_t n = 0;
  for (const auto& [raw, connection] : connections_) n += raw->info().peer_address == address;
  return n;
}

void ConnectionSet::add(std::unique_ptr<Wire> wire, ConnectionInfo info, Handler handler,
                        ConnectionOptions options) {
  // The end callback is needed to build the Connection, before its address is known; this shared
  // slot is filled in right afterwards.
  auto holder = std::make_shared<Connection*>(nullptr);
  auto connection = std::make_unique<Connection>(std::move(wire), std::move(info),
                                                 std::move(handler), options, [this, holder] {
                                                   // Deferred: the connection's own signal handler
                                                   // is still on the stack.
                                                   QMetaObject::invokeMethod(
                                                       context_,
                                                       [this, holder] {
                                                         connections_.erase(*holder);
                                                         if (connections_.empty()) sweep_.stop();
                                                       },
                                                       Qt::QueuedConnection);
                                                 });
  Connection* raw = connection.get();
  *holder = raw;
  connections_.emplace(raw, std::move(connection));
  if (!sweep_.isActive()) sweep_.start();
  raw->start();
}

}  // namespace devserver::http
