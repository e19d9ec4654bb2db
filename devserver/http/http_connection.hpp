#pragma once
// One HTTP/1.1 connection on a wire: parses requests with RequestParser, answers each with
// the handler in order (keep-alive and pipelining), answers a parse error with its status and
// closes, and closes connections that stay idle or whose request takes too long.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QHostAddress>
#include <QTimer>

#include "devserver/http/http_parser.hpp"
#include "devserver/http/http_response.hpp"
#include "devserver/http/wire.hpp"

class QObject;

namespace devserver::http {

struct ConnectionInfo {
  QHostAddress local_address;
  quint16 local_port = 0;
  QHostAddress peer_address;
};

/// Answers one request; may be called later (a held poll). Calls after the connection
/// ended do nothing.
using Respond = std::function<void(Response)>;
/// Must call `respond` exactly once, now or later. Requests behind it wait.
using Handler = std::function<void(const Request&, const ConnectionInfo&, Respond respond)>;
using SyncHandler = std::function<Response(const Request&, const ConnectionInfo&)>;
/// A handler that answers at once.
Handler answer_now(SyncHandler handler);

struct ConnectionOptions {
  ParserLimits limits;
  /// From the connect or the last answer to the first byte of the next request.
  int idle_timeout_ms = 30'000;
  /// From a request's first byte to the end of its head, and from there to the end of its
  /// body. Each is counted from where it starts: bytes that trickle in extend neither.
  int header_timeout_ms = 10'000;
  int body_timeout_ms = 30'000;
  /// Reading pauses while this many response bytes wait to be sent.
  std::size_t max_unsent_bytes = 4 * 1024 * 1024;
};

class Connection {
 public:
  /// `on_finished` runs once the connection has ended; the owner may destroy the Connection
  /// later (not inside the callback).
  Connection(std::unique_ptr<Wire> wire, ConnectionInfo info, Handler handler,
             ConnectionOptions options, std::function<void()> on_finished);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Handles bytes that are already in the wire (after protocol sniffing).
  void start();
  const ConnectionInfo& info() const noexcept { return info_; }
  /// Ends the connection when its deadline (see ConnectionOptions) is past.
  void expire(std::int64_t now_ms);

 private:
  // What the one deadline timer counts down: the wait for a request, its head, its body.
  enum class Phase : std::uint8_t { idle = 1, head, body, answering };
  void enter(Phase phase);
  void process();
  void send(const Response& response, bool keep_alive, bool head_only);
  void finish();
  void answered(const Response& response, bool keep_alive, bool head_only);

  std::unique_ptr<Wire> wire_;
  Handler handler_;
  ConnectionOptions options_;
  std::function<void()> on_finished_;
  ConnectionInfo info_;
  RequestParser parser_;
  std::string pending_;
  std::int64_t deadline_ms_ = 0;  // steady clock; 0: none (answering, streaming)
  Phase phase_ = Phase::idle;
  bool continue_sent_ = false;
  bool closing_ = false;
  bool finished_ = false;
  bool busy_ = false;        // a request waits for its answer
  bool processing_ = false;  // inside process()
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<BodyStream> stream_;  // a body that stays open, once one was sent
};

/// The connections of one listener: created from accepted sockets, dropped when they end.
/// One sweep a tenth of a second ends those past their deadline: a timer of their own, set
/// again at every request, would cost more than the request.
class ConnectionSet {
 public:
  explicit ConnectionSet(QObject* context);
  void add(std::unique_ptr<Wire> wire, ConnectionInfo info, Handler handler,
           ConnectionOptions options);
  std::size_t size() const noexcept { return connections_.size(); }
  /// Steady clock, in milliseconds.
  static std::int64_t now_ms();
  /// Connections from address.
  std::size_t count_from(const QHostAddress& address) const;
  void clear() { connections_.clear(); }

 private:
  QObject* context_;
  QTimer sweep_;
  std::map<Connection*, std::unique_ptr<Connection>> connections_;
};

}  // namespace devserver::http
