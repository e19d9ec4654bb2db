#include <QTcpSocket>

#include "platform/qt/rtmp/socket_helpers.hpp"
#include "platform/qt/rtmp/transport.hpp"

namespace vexa::platform::qt {

namespace {

class TcpTransport final : public Transport {
 public:
  TcpTransport() : socket_(new QTcpSocket) {
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
      tune_connected_socket(*socket_);
      if (on_open) on_open();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { read_all(); });
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this](qint64) {
      if (on_drained) on_drained();
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                     [this](QAbstractSocket::SocketError) { fail(socket_->errorString().toStdString()); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { fail("closed by peer"); });
  }

  ~TcpTransport() override {
    if (handed_off_) return;  // close() left the socket to finish and delete itself
    socket_->disconnect();
    socket_->abort();
    socket_->deleteLater();  // we may be inside one of its signals
  }

  void open(const std::string& host, std::uint16_t port) override {
    socket_->connectToHost(QString::fromStdString(host), port);
  }

  void write(std::span<const std::uint8_t> bytes) override {
    if (closed_ || bytes.empty()) return;
    socket_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    count_written(bytes.size());
  }

  std::size_t backlog() const override {
    return handed_off_ ? 0 : static_cast<std::size_t>(socket_->bytesToWrite());
  }

  std::size_t undelivered() const override {
    return handed_off_ ? 0 : backlog() + kernel_unacked_bytes(*socket_);
  }

  void close() override {
    if (handed_off_) return;
    closed_ = true;
    handed_off_ = true;
    QTcpSocket* socket = socket_;
    socket->disconnect();
    linger_and_close(socket, linger_ms);
  }

 private:
  void read_all() {
    while (!closed_ && socket_->bytesAvailable() > 0) {
      const qint64 n = socket_->read(reinterpret_cast<char*>(buffer_), sizeof buffer_);
      if (n <= 0) break;
      if (on_data) on_data(std::span<const std::uint8_t>(buffer_, static_cast<std::size_t>(n)));
    }
  }

  void fail(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    socket_->disconnect();
    if (on_closed) on_closed(reason);
  }

  static constexpr int linger_ms = 5000;
  QTcpSocket* socket_;
  bool closed_ = false;
  bool handed_off_ = false;
  std::uint8_t buffer_[64 * 1024];
};

}  // namespace

std::unique_ptr<Transport> make_tcp_transport() { return std::make_unique<TcpTransport>(); }

}  // namespace vexa::platform::qt
