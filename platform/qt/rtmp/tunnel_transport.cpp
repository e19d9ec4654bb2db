// RTMPT: the RTMP byte stream in HTTP/1.1 POSTs on one keep-alive connection, one request in
// flight at a time. Output goes out as /send bodies; without output the client polls with
// /idle at the pace the server's interval byte suggests.

#include <QAbstractSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/qt/rtmp/socket_transport.hpp"
#include "rtmp/rtmpt.hpp"

namespace vexa::platform::qt {

namespace {

namespace rtmpt = ::rtmp::rtmpt;

class TunnelTransport final : public SocketTransport {
 public:
  // A request without a complete answer in this time ends the tunnel.
  static constexpr int request_timeout_ms = 15000;
  // Upper bound on the idle-poll pause, whatever the server's interval byte says.
  static constexpr int max_poll_delay_ms = 1000;
  // Largest /send body; more output waits for the next request.
  static constexpr std::size_t max_send_body = 256 * 1024;
  static constexpr int linger_ms = 5000;

  TunnelTransport() : poll_timer_(new QTimer(socket_)), request_timer_(new QTimer(socket_)) {
    poll_timer_->setSingleShot(true);
    request_timer_->setSingleShot(true);
    QObject::connect(poll_timer_, &QTimer::timeout, socket_, [this] { next_request(); });
    QObject::connect(request_timer_, &QTimer::timeout, socket_,
                     [this] { fail("tunnel request timed out"); });
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
      tune_connected_socket();
      flush_raw();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { read_all(); });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                     [this](QAbstractSocket::SocketError e) {
                       if (e == QAbstractSocket::RemoteHostClosedError)
                         lost("closed by peer");
                       else
                         fail(socket_->errorString().toStdString());
                     });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_,
                     [this] { lost("closed by peer"); });
  }

  void open(const std::string& host, std::uint16_t port) override {
    host_ = host;
    port_ = port;
    host_header_ = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                   std::to_string(port);
    request(tunnel_.open_request());
  }

  void write(std::span<const std::uint8_t> bytes) override {
    if (closed_ || bytes.empty()) return;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    count_written(bytes.size());
    if (!in_flight_ && tunnel_.is_open()) next_request();
  }

  std::size_t backlog() const override {
    if (closed_) return 0;
    return pending_.size() + in_flight_body_ + static_cast<std::size_t>(socket_->bytesToWrite());
  }

  // A body counts as taken once the server has answered its request.
  std::size_t undelivered() const override { return backlog(); }

  void close() override {
    if (closed_) return;
    poll_timer_->disconnect();
    request_timer_->disconnect();
    poll_timer_->stop();
    request_timer_->stop();
    // Best effort: tell the server the session is over, then let the socket finish by itself.
    if (tunnel_.is_open() && !in_flight_ && socket_->state() == QAbstractSocket::ConnectedState) {
      auto raw = rtmpt::serialize_request(tunnel_.close_request(), host_header_);
      socket_->write(reinterpret_cast<const char*>(raw.data()), static_cast<qint64>(raw.size()));
    }
    hand_off(linger_ms);
  }

 private:
  void request(const rtmpt::Request& r) {
    raw_out_ = rtmpt::serialize_request(r, host_header_);
    last_request_ = raw_out_;
    answer_started_ = false;
    resent_ = false;
    in_flight_ = true;
    request_timer_->start(request_timeout_ms);
    if (socket_->state() == QAbstractSocket::UnconnectedState)
      socket_->connectToHost(QString::fromStdString(host_), port_);
    else if (socket_->state() == QAbstractSocket::ConnectedState)
      flush_raw();
  }

  void flush_raw() {
    if (raw_out_.empty()) return;
    socket_->write(reinterpret_cast<const char*>(raw_out_.data()),
                   static_cast<qint64>(raw_out_.size()));
    raw_out_.clear();
  }

  void next_request() {
    if (closed_ || in_flight_) return;
    poll_timer_->stop();
    if (!pending_.empty()) {
      const std::size_t n = std::min(pending_.size(), max_send_body);
      auto r = tunnel_.send_request(std::span<const std::uint8_t>(pending_.data(), n));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
      in_flight_body_ = n;
      request(r);
    } else {
      in_flight_body_ = 0;
      request(tunnel_.idle_request());
    }
  }

  void read_all() {
    read_chunks([this](std::span<const std::uint8_t> bytes) {
      answer_started_ = true;
      responses_.clear();
      if (auto ec = parser_.feed(bytes, responses_)) {
        fail("bad HTTP reply: " + ec.message());
        return;
      }
      for (auto& response : responses_) {
        if (closed_) return;
        on_response(response);
      }
    });
  }

  void on_response(rtmpt::ResponseParser::Response& response) {
    if (!in_flight_) {
      fail("unrequested HTTP reply");
      return;
    }
    in_flight_ = false;
    request_timer_->stop();
    const bool was_open = tunnel_.is_open();
    if (!was_open) {
      if (auto ec = tunnel_.on_open_reply(response.status, response.body)) {
        fail("tunnel open refused: " + ec.message());
        return;
      }
      if (on_open) on_open();
    } else {
      rtmp_in_.clear();
      if (auto ec = tunnel_.on_reply(response.status, response.body, rtmp_in_)) {
        fail("tunnel reply refused: " + ec.message());
        return;
      }
      in_flight_body_ = 0;
      if (!rtmp_in_.empty() && on_data) on_data(rtmp_in_);
      if (closed_) return;
      if (on_drained) on_drained();
      if (closed_) return;
    }
    if (in_flight_) return;  // a handler already wrote and started the next request
    if (!pending_.empty() || (was_open && !rtmp_in_.empty())) {
      next_request();
    } else {
      const int delay = static_cast<int>(
          std::min<std::uint32_t>(tunnel_.suggested_poll_delay_ms(), max_poll_delay_ms));
      poll_timer_->start(delay);
    }
  }

  // The server may end a keep-alive connection between requests. A request that met a
  // connection the server was closing got no byte of answer: it goes again, once, on a new
  // connection. A cut inside an answer ends the tunnel.
  void lost(const std::string& reason) {
    if (closed_) return;
    parser_ = rtmpt::ResponseParser();
    if (!in_flight_) return;  // the next request connects again
    if (raw_out_.empty()) {
      if (answer_started_ || resent_) {
        fail(reason);
        return;
      }
      resent_ = true;
      raw_out_ = last_request_;
    }
    if (socket_->state() == QAbstractSocket::UnconnectedState)
      socket_->connectToHost(QString::fromStdString(host_), port_);
  }

  void fail(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    poll_timer_->stop();
    request_timer_->stop();
    socket_->disconnect();
    socket_->abort();
    if (on_closed) on_closed(reason);
  }

  QTimer* poll_timer_;
  QTimer* request_timer_;
  rtmpt::ClientTunnel tunnel_;
  rtmpt::ResponseParser parser_;
  std::vector<rtmpt::ResponseParser::Response> responses_;
  std::string host_;
  std::uint16_t port_ = 80;
  std::string host_header_;
  std::vector<std::uint8_t> pending_;
  std::vector<std::uint8_t> raw_out_;
  std::vector<std::uint8_t> last_request_;
  bool answer_started_ = false;
  bool resent_ = false;
  std::vector<std::uint8_t> rtmp_in_;
  std::size_t in_flight_body_ = 0;
  bool in_flight_ = false;
};

}  // namespace

std::unique_ptr<Transport> make_tunnel_transport() { return std::make_unique<TunnelTransport>(); }

}  // namespace vexa::platform::qt
