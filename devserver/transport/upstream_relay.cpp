/*
 * Republishes local streams to the configured upstream RTMP servers. The relay keeps one Push per
 * upstream under each stream's key and hands it the stream's media and data. A Push moves from
 * waiting through establishing to live: socket input drives the client session, the session's
 * events drive the publish dialogue, and flush() carries the session's output back to the socket.
 * Any failure ends in lost(), which returns to waiting and retries after a growing pause. Codec
 * headers and metadata are remembered across connections, so that each new one can begin with
 * them.
 */
#include "devserver/transport/upstream_relay.hpp"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "devserver/base/event_log.hpp"
#include "rtmp/client_session.hpp"

namespace devserver {
namespace {

constexpr qint64 read_chunk_bytes = 64 * 1024;
constexpr int close_grace_ms = 5'000;
// Live this long, an upstream counts as working again: its next loss retries from the start.
constexpr qint64 stable_ms = 5'000;

// Handlers are cut off before abort(), which could otherwise call back into the owner through the
// disconnected signal. Deletion is deferred because this may run inside one of the socket's own
// signals.
struct SocketDeleter {
  void operator()(QTcpSocket* socket) const {
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }
};

// Sends what is queued, then lets the socket go on its own: closeStream should reach the
// upstream, but a peer that reads nothing must not keep it open. `holder` deletes the socket
// if it is still closing when the holder goes.
void close_gently(QTcpSocket* socket, QObject& holder) {
  // The old handlers refer to a Push that is being destroyed, so they must go before anything here
  // can raise a signal.
  socket->disconnect();
  socket->setParent(&holder);
  if (socket->state() != QAbstractSocket::ConnectedState) {
    SocketDeleter{}(socket);
    return;
  }
  QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
  // Whichever comes first, the disconnect or this timer, deletes the socket. The socket is the
  // timer's context, so an earlier deletion cancels it.
  QTimer::singleShot(close_grace_ms, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->disconnectFromHost();
}

}  // namespace

/// One published stream towards one upstream.
class UpstreamRelay::Push {
 public:
  // Connecting starts here, at once. The log, limits, statistics and closing holder are kept by
  // reference and must outlive the Push, including its destructor.
  Push(const Upstream& target, std::string name, EventLog& log, const UpstreamLimits& limits,
       UpstreamStats& stats, QObject& closing)
      : target_(target),
        name_(std::move(name)),
        log_(log),
        limits_(limits),
        stats_(stats),
        closing_(closing),
        backoff_ms_(limits.retry_min_ms) {
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, [this] { attempt(); });
    establish_.setSingleShot(true);
    QObject::connect(&establish_, &QTimer::timeout, [this] { lost("no answer in time"); });
    attempt();
  }

  // Only a live push has a stream to take back; one still establishing just closes. The farewell
  // must be flushed before the socket is released to the holder, which lets it finish sending.
  ~Push() {
    if (!socket_) return;
    if (session_ && state_ == State::live) {
      session_->fc_unpublish(name_);
      (void)session_->delete_stream(stream_id_);
      flush();
    }
    close_gently(socket_.release(), closing_);
  }

  // Forwards one audio or video message, or drops it when the upstream lags. After a drop, and at
  // the start of each connection, sending resumes at a point a decoder can start from. With video
  // present, the sequence audio, inter frame, key frame, audio loses the first two and sends the
  // last two.
  void media(const rtmp::MediaEvent& e) {
    const bool video = e.type == rtmp::MessageType::video;
    if (video) has_video_ = true;
    const bool header = video ? media::flv::is_avc_sequence_header(e.payload)
                              : media::flv::is_aac_sequence_header(e.payload);
    // Kept in every state, because a connection made later needs it. When live it bypasses the
    // queue limit and the key frame wait, since the frames that follow cannot be decoded without
    // it.
    if (header) {
      (video ? avc_header_ : aac_header_) = e;
      if (state_ == State::live) send(e);
      return;
    }
    if (state_ != State::live) return;
    // The message's own size is not counted: with a limit of 1000, it still goes out when 1000
    // bytes wait and is dropped at 1001.
    if (waiting_bytes() > limits_.queue_bytes) {
      // Too slow: what follows an inter frame lost here cannot be decoded until a key frame.
      need_key_ = true;
      ++stats_.frames_dropped;
      return;
    }
    if (need_key_) {
      if (video && !media::flv::is_video_key_frame(e.payload)) {
        ++stats_.frames_dropped;
        return;
      }
      // Sound waits for the picture so that both resume together; a stream that has shown no video
      // resumes with its next audio message.
      if (!video && has_video_) {
        ++stats_.frames_dropped;
        return;
      }
      need_key_ = false;
    }
    send(e);
    ++stats_.frames_sent;
  }

  // The latest metadata is remembered for later connections and is sent even when the queue is
  // over its limit. Other data is dropped then, without forcing a wait for a key frame.
  void data(const rtmp::DataEvent& e) {
    const bool metadata = e.handler == "@setDataFrame" || e.handler == "onMetaData";
    if (metadata) metadata_ = e;
    if (state_ != State::live) return;
    if (!metadata && waiting_bytes() > limits_.queue_bytes) return;
    (void)session_->send_data_raw(stream_id_, e.timestamp_ms, e.payload);
    flush();
  }

 private:
  enum class State : std::uint8_t { waiting = 1, establishing, live };

  std::string where() const { return target_.url() + "/" + name_; }

  // Counts both the socket's unsent bytes and output still in the session. Needs both objects, so
  // callers check for the live state first.
  std::size_t waiting_bytes() const {
    return static_cast<std::size_t>(socket_->bytesToWrite()) + session_->output_size();
  }

  // Every attempt gets a new session and socket, so no protocol state survives from the last one.
  // A stream id of 0 means that none has been created yet.
  void attempt() {
    ++stats_.attempts;
    state_ = State::establishing;
    stream_id_ = 0;
    rtmp::ClientConfig config;
    config.answer_bandwidth_check = false;
    session_ = std::make_unique<rtmp::ClientSession>(config);
    socket_.reset(new QTcpSocket);
    QTcpSocket* s = socket_.get();
    QObject::connect(s, &QTcpSocket::connected, s, [this] { on_connected(); });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this] { on_read(); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this] { lost("closed by the upstream"); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this] {
      lost(socket_ ? socket_->errorString().toStdString() : std::string("socket error"));
    });
    // One timer covers everything from the TCP connect to the upstream's publish confirmation;
    // go_live() and lost() stop it.
    establish_.start(limits_.establish_timeout_ms);
    s->connectToHost(QString::fromStdString(target_.host), static_cast<quint16>(target_.port));
  }

  void on_connected() {
    // Media goes out message by message; Nagle would hold each message's tail.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    rtmp::ConnectOptions o;
    o.app = target_.app;
    o.tc_url = target_.url();
    o.flash_ver = "FMLE/3.0 (compatible; vexa-devserver)";
    o.type = "nonprivate";
    o.player_fields = false;
    session_->start();
    (void)session_->connect(o);
    flush();
  }

  void on_read() {
    // Both pointers are tested on each pass because process_events() may call lost(), which resets
    // them.
    while (socket_ && session_ && socket_->bytesAvailable() > 0) {
      const QByteArray bytes = socket_->read(read_chunk_bytes);
      if (bytes.isEmpty()) break;
      session_->receive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size())));
      process_events();
    }
  }

  void process_events() {
    while (session_) {
      auto event = session_->poll_event();
      if (!event) break;
      // Handlers only record a failure. lost() destroys the session, so it runs after the visit,
      // when no handler can still use it.
      std::optional<std::string> failure;
      std::visit(
          rtmp::EventHandlers{
              [&](const rtmp::StatusEvent& e) {
                // The dialogue runs in steps: connect success leads to create_stream(), the
                // created stream to publish(), and the publish confirmation to go_live(). Any
                // other status under NetConnection.Connect. counts as a failure, even without the
                // error level.
                if (e.stream_id == 0 && e.code == "NetConnection.Connect.Success") {
                  session_->release_stream(name_);
                  session_->fc_publish(name_);
                  session_->create_stream();
                } else if (e.stream_id != 0 && e.code == "NetStream.Publish.Start") {
                  go_live();
                } else if (e.level == "error" || e.code.starts_with("NetConnection.Connect.")) {
                  failure = e.code;
                }
              },
              [&](const rtmp::StreamCreatedEvent& e) {
                // Only the first created stream is published; a later one must not replace the id
                // in use.
                if (stream_id_ != 0) return;
                stream_id_ = e.stream_id;
                (void)session_->publish(stream_id_, name_, "live");
              },
              [&](const rtmp::CallEvent& e) {
                // In RTMP, transaction 0 expects no reply. Other calls are refused explicitly, so
                // that the upstream is not left waiting.
                if (e.transaction_id != 0)
                  (void)session_->fail_call(e.transaction_id, "Unknown method.");
              },
              [&](const rtmp::ErrorEvent& e) {
                if (e.closed) failure = fmt::format("protocol error {}", static_cast<int>(e.error));
              },
              // A publishing client needs nothing of these.
              [](const rtmp::HandshakeDoneEvent&) {},
              [](const rtmp::CallResultEvent&) {},
              [](const rtmp::MediaEvent&) {},
              [](const rtmp::DataEvent&) {},
              [](const rtmp::UserControlEvent&) {},
              [](const rtmp::AcknowledgementEvent&) {},
              [](const rtmp::SharedObjectSyncEvent&) {},
              [](const rtmp::SharedObjectSendEvent&) {},
              [](const rtmp::SharedObjectStatusEvent&) {},
              // Server-side events: a client session never raises them.
              [](const rtmp::SharedObjectMessageEvent&) {},
              [](const rtmp::ConnectRequestEvent&) {},
              [](const rtmp::PublishRequestEvent&) {},
              [](const rtmp::PlayRequestEvent&) {},
              [](const rtmp::StreamClosedEvent&) {},
          },
          *event);
      if (failure) return lost(*failure);
    }
    // The session can be closed without a failure having been recorded above. Otherwise the
    // replies that the handlers queued are sent now.
    if (session_ && session_->is_closed()) return lost("session closed");
    flush();
  }

  // Metadata and codec headers go out before any frame. The headers use send() directly and so
  // leave need_key_ alone: frames still wait for a key frame, or for audio if there is no video.
  void go_live() {
    establish_.stop();
    state_ = State::live;
    live_since_.start();
    ++stats_.publishes;
    log_.write("upstream", {where(), "publishing"});
    if (metadata_)
      (void)session_->send_data_raw(stream_id_, metadata_->timestamp_ms, metadata_->payload);
    if (avc_header_) send(*avc_header_);
    if (aac_header_) send(*aac_header_);
    need_key_ = true;
  }

  void send(const rtmp::MediaEvent& e) {
    if (e.type == rtmp::MessageType::video)
      (void)session_->send_video(stream_id_, e.timestamp_ms, e.payload);
    else
      (void)session_->send_audio(stream_id_, e.timestamp_ms, e.payload);
    flush();
  }

  // Moves the session's output to the socket. Code that makes the session produce something must
  // call this afterwards, or the bytes stay in the session.
  void flush() {
    if (!session_ || !socket_ || !session_->has_output()) return;
    session_->take_output(out_);
    socket_->write(reinterpret_cast<const char*>(out_.data()), static_cast<qint64>(out_.size()));
  }

  // Drops the connection and tries again after the pause; the devserver's players never notice.
  void lost(const std::string& why) {
    // One failure can arrive several times, as an error, a disconnect or a timeout. The first puts
    // the state to waiting and the rest stop here.
    if (state_ == State::waiting) return;
    establish_.stop();
    if (state_ == State::live || !reported_) log_.write("upstream", {where(), "lost", why});
    reported_ = true;
    // One that takes the stream and drops it at once is not retried every second.
    if (state_ == State::live && live_since_.elapsed() >= stable_ms)
      backoff_ms_ = limits_.retry_min_ms;
    state_ = State::waiting;
    socket_.reset();
    session_.reset();
    // The current pause is used and then doubled up to the maximum: with limits of 1000 and 5000
    // ms, repeated failures wait 1000, 2000, 4000, 5000 and again 5000 ms.
    retry_.start(backoff_ms_);
    backoff_ms_ = std::min(backoff_ms_ * 2, limits_.retry_max_ms);
  }

  Upstream target_;
  std::string name_;
  EventLog& log_;
  const UpstreamLimits& limits_;
  UpstreamStats& stats_;
  QObject& closing_;
  std::unique_ptr<QTcpSocket, SocketDeleter> socket_;
  std::unique_ptr<rtmp::ClientSession> session_;
  QTimer retry_, establish_;
  QElapsedTimer live_since_;
  State state_ = State::waiting;
  std::uint32_t stream_id_ = 0;
  // Pause before the next retry, in milliseconds.
  int backoff_ms_;
  bool need_key_ = true;
  // Set by the first video message, header or frame, and kept across reconnects.
  bool has_video_ = false;
  bool reported_ = false;  // the first failure is logged, then only losses after a success
  std::optional<rtmp::DataEvent> metadata_;
  std::optional<rtmp::MediaEvent> avc_header_, aac_header_;
  std::vector<std::uint8_t> out_;
};

UpstreamRelay::UpstreamRelay(std::vector<Upstream> upstreams, EventLog& log, UpstreamLimits limits)
    : upstreams_(std::move(upstreams)), log_(log), limits_(limits) {}

// Each Push hands its socket to closing_ while being destroyed, so closing_ must outlive the
// pushes.
UpstreamRelay::~UpstreamRelay() = default;

// Publishing again under the same key ends the old pushes before new ones connect, so that an
// upstream is not sent the same stream by both.
void UpstreamRelay::published(const media::Relay::Key& key, const std::string& name) {
  auto& pushes = pushes_[key];
  pushes.clear();
  for (const Upstream& u : upstreams_)
    pushes.push_back(std::make_unique<Push>(u, name, log_, limits_, stats_, closing_));
}

// A key without pushes is ignored.
void UpstreamRelay::media(const media::Relay::Key& key, const rtmp::MediaEvent& event) {
  auto it = pushes_.find(key);
  if (it == pushes_.end()) return;
  for (auto& p : it->second) p->media(event);
}

void UpstreamRelay::data(const media::Relay::Key& key, const rtmp::DataEvent& event) {
  auto it = pushes_.find(key);
  if (it == pushes_.end()) return;
  for (auto& p : it->second) p->data(event);
}

// Destroying the pushes is what unpublishes: each live one sends its farewell from its destructor.
void UpstreamRelay::unpublished(const media::Relay::Key& key) { pushes_.erase(key); }

}  // namespace devserver
