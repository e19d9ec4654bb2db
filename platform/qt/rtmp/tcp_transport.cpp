/*
 * Carries the byte stream over plain TCP by turning the socket's signals into on_open, on_data,
 * on_drained and on_closed, with reading and closing left to the base class.
 */
#include "platform/qt/rtmp/socket_transport.hpp"

namespace vexa::platform::qt {

namespace {

class TcpTransport final : public SocketTransport {
 public:
  TcpTransport() {
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
      // Done before on_open, so the options hold for the first bytes its handler writes.
      tune_connected_socket();
      if (on_open) on_open();
    });
    pass_data_on();
    QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this](qint64) {
      if (on_drained) on_drained();
    });
    // Also fires when connecting fails, so on_closed can come without an on_open.
    QObject::connect(
        socket_, &QTcpSocket::errorOccurred, socket_,
        [this](QAbstractSocket::SocketError) { close_for(socket_->errorString().toStdString()); });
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
    // After a hand-off the socket may already have deleted itself, so it is not touched.
    return handed_off_ ? 0 : static_cast<std::size_t>(socket_->bytesToWrite());
  }
};

}  // namespace

std::unique_ptr<Transport> make_tcp_transport() { return std::make_unique<TcpTransport>(); }

}  // namespace vexa::platform::qt
