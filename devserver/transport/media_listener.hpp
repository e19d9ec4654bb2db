#pragma once
// One media port: RTMP (first byte 0x03), RTMPE (0x06, 0x08, 0x09) and HTTP (anything
// else: the RTMPT tunnel and the monitor) on the same listener; the same inside TLS on an
// RTMPS port.

#include <map>
#include <memory>
#include <string>

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QTimer>

#include "devserver/config/config.hpp"
#include "devserver/transport/handshake_slots.hpp"
#include "devserver/transport/media_connection.hpp"
#include "devserver/http/http_connection.hpp"
#include "devserver/media/media_server.hpp"
#include "devserver/base/socket_loop.hpp"
#include "devserver/transport/write_hold.hpp"
#include "devserver/tls/tls_server.hpp"

namespace devserver {

class RtmptService;

class MediaListener {
 public:
  MediaListener(media::MediaServer& server, RtmptService& rtmpt, const Config& config);
  ~MediaListener();
  MediaListener(const MediaListener&) = delete;
  MediaListener& operator=(const MediaListener&) = delete;

  /// Before listen(): every connection speaks TLS first (RTMPS, HTTPS tunnel).
  void use_tls(const QSslConfiguration& config) { server_.use_tls(config); }
  bool listen(const QHostAddress& address, quint16 port, std::string& error);
  quint16 port() const { return server_.serverPort(); }
  void close();

 private:
  void accept(QTcpSocket* socket);
  void sniff(QTcpSocket* socket);
  void answer_http(const http::Request& request, const http::ConnectionInfo& info,
                   http::Respond respond);
  std::size_t connection_count() const;

  media::MediaServer& media_;
  RtmptService& rtmpt_;
  const Config& config_;
  http::ConnectionOptions http_options_;
  SocketLoop loop_;
  std::vector<std::uint8_t> read_buffer_;  // shared by the clients: reads are handled at once
  // Before the connections, which are held in it.
  QTimer hold_timer_;
  WriteHold write_hold_;
  // Before the connections: they hold its slots.
  HandshakeSlots handshake_slots_;
  HandshakeSlots address_slots_;  // every media connection of a peer address
  std::map<MediaConnection*, std::unique_ptr<MediaConnection>> connections_;
  struct Sniffing {
    std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)> socket;
    std::unique_ptr<HandshakeSlots::Slot> slot;
    QDeadlineTimer deadline;
  };
  std::map<QTcpSocket*, Sniffing> sniffing_;
  // Declared last: the server is the context of the deferred removals and goes first.
  http::ConnectionSet http_connections_;
  TlsCapableServer server_;
};

}  // namespace devserver
