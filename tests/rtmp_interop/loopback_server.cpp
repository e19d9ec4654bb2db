/*
 * Accepts connections on a local port, sorts them by their first byte into plain RTMP and HTTP
 * tunnelling, and feeds the bytes to one server session per client. Both paths end in process(),
 * which answers the session's events and relays media, data and shared object messages into the
 * sessions of other peers. Output gathers in a session until flush() writes it to a plain socket,
 * or until the next request of a tunnelled client carries it away. Socket handlers hold raw
 * pointers to peers, so a socket's signals are cut before its peer goes.
 */
#include "tests/rtmp_interop/loopback_server.hpp"

#include <QTcpSocket>

#include <algorithm>
#include <variant>

namespace vexa::test {

namespace amf = ::rtmp::amf;
namespace rtmpt = ::rtmp::rtmpt;

// One client, whichever way it came: either socket or tunnel is set, not both. A tunnelled peer is
// tied to no HTTP connection and is found by its session id, so its requests may arrive over
// different connections.
struct LoopbackServer::Peer {
  ::rtmp::ServerSession session;
  QTcpSocket* socket = nullptr;                 // plain TCP peers
  std::unique_ptr<rtmpt::ServerTunnel> tunnel;  // tunnelled peers
  // Identity in the shared object registry; deliver() uses it to find the peer a message is for.
  std::uint64_t member = 0;
  std::map<std::uint32_t, std::string> publishing;  // stream id -> name
  std::map<std::uint32_t, std::string> playing;
  bool closing = false;
  std::uint8_t last_c0 = 0;  // tunnelled peers: C0 seen
  explicit Peer(::rtmp::ServerConfig c) : session(std::move(c)) {}
};

struct LoopbackServer::HttpConnection {
  QTcpSocket* socket = nullptr;
  rtmpt::RequestParser parser;
};

namespace {

::rtmp::ServerConfig server_config() {
  ::rtmp::ServerConfig c;
  c.handshake.allow_rtmpe = true;
  return c;
}

}  // namespace

LoopbackServer::LoopbackServer(Options options) : options_(std::move(options)) {
  // Port 0 lets the system pick a free port, so the number can be read only after listening.
  server_.listen(QHostAddress::LocalHost, 0);
  port_ = server_.serverPort();
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { on_new_connection(); });
}

LoopbackServer::~LoopbackServer() {
  server_.close();
  for (auto& p : peers_)
    if (p->socket) {
      // Signals are cut first: abort() would otherwise raise disconnected, and remove() would
      // erase from peers_ while this loop walks it.
      p->socket->disconnect();
      p->socket->abort();
      p->socket->deleteLater();
    }
  for (auto& h : http_) {
    h->socket->disconnect();
    h->socket->abort();
    h->socket->deleteLater();
  }
}

void LoopbackServer::on_new_connection() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    // The first byte tells RTMP (3, 6, 8, 9) from HTTP ("POST").
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      char first = 0;
      // Peeking leaves the byte in the socket, so the session or the parser still reads the stream
      // from its start.
      if (socket->peek(&first, 1) != 1) return;
      // The sorting is done once per connection. This cuts the socket's handlers, so it has to
      // come before the lasting ones are connected.
      socket->disconnect();
      if (rtmpt::detect_protocol(static_cast<std::uint8_t>(first)) == rtmpt::Protocol::http) {
        auto http = std::make_unique<HttpConnection>();
        http->socket = socket;
        HttpConnection* h = http.get();
        // Entries stay until the server is destroyed, so http_connection_count() gives the total
        // seen, not the number still open.
        http_.push_back(std::move(http));
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, h] { on_http_bytes(*h); });
        // The bytes that raised this signal are still unread and may be all the client sends for
        // now, so they are handled at once.
        on_http_bytes(*h);
        return;
      }
      auto peer = std::make_unique<Peer>(server_config());
      peer->socket = socket;
      peer->member = next_member_++;
      last_handshake_versions.push_back(static_cast<std::uint8_t>(first));
      Peer* p = peer.get();
      peers_.push_back(std::move(peer));
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, p] { on_tcp_bytes(*p); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, p] { remove(p); });
      on_tcp_bytes(*p);
    });
  }
}

void LoopbackServer::on_tcp_bytes(Peer& peer) {
  if (!reading_) return;
  const QByteArray bytes = peer.socket->readAll();
  peer.session.receive(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(bytes.size())));
  process(peer);
}

void LoopbackServer::on_http_bytes(HttpConnection& http) {
  const QByteArray bytes = http.socket->readAll();
  std::vector<rtmpt::Request> requests;
  auto reply = [&](int status, const std::vector<std::uint8_t>& body) {
    auto raw = rtmpt::serialize_response(status, body, !options_.http_close_after_reply);
    http.socket->write(reinterpret_cast<const char*>(raw.data()), static_cast<qint64>(raw.size()));
    if (options_.http_close_after_reply) http.socket->disconnectFromHost();
  };
  if (http.parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                 static_cast<std::size_t>(bytes.size())),
                       requests)) {
    // A failed parse drops the connection without an answer, together with any requests already
    // parsed from these bytes.
    http.socket->abort();
    return;
  }
  for (auto& r : requests) {
    if (r.kind == rtmpt::RequestKind::open) {
      auto peer = std::make_unique<Peer>(server_config());
      const std::string id = "t" + std::to_string(next_tunnel_++);
      peer->tunnel = std::make_unique<rtmpt::ServerTunnel>(id);
      peer->member = next_member_++;
      peers_.push_back(std::move(peer));
      const std::string body = id + "\n";
      reply(200, std::vector<std::uint8_t>(body.begin(), body.end()));
      continue;
    }
    auto it = std::find_if(peers_.begin(), peers_.end(), [&](const auto& p) {
      return p->tunnel && p->tunnel->session_id() == r.session_id;
    });
    if (r.kind == rtmpt::RequestKind::ident2 || it == peers_.end()) {
      reply(404, {});
      continue;
    }
    Peer& peer = **it;
    std::vector<std::uint8_t> in;
    if (peer.tunnel->accept(r, in)) {
      reply(500, {});
      continue;
    }
    if (!in.empty()) {
      // The first tunnelled bytes begin with C0. Keeping it in last_c0 stops later requests from
      // adding another entry: a peer that opened with 3 is listed once, as 3.
      if (peer.last_c0 == 0) last_handshake_versions.push_back(peer.last_c0 = in.front());
      peer.session.receive(in);
      process(peer);
    }
    if (r.kind == rtmpt::RequestKind::close) {
      reply(200, {0});
      remove(&peer);
      continue;
    }
    // flush() skips peers without a socket, so output relayed to a tunnelled peer waits in its
    // session until a request takes it here.
    reply(200, peer.tunnel->reply_body(peer.session.take_output()));
  }
}

void LoopbackServer::process(Peer& peer) {
  while (auto event = peer.session.poll_event()) {
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, ::rtmp::ConnectRequestEvent>) {
            connects.push_back(e);
            // For silent neither branch runs: the request is recorded but stays unanswered, which
            // leaves the client to its own timeout.
            if (options_.answer == ConnectAnswer::accept) {
              peer.session.accept_connect();
              if (!options_.call_success_text.empty()) {
                const amf::Value args[] = {amf::Value(options_.call_success_text)};
                peer.session.call("callSuccess", args, false);
              }
            } else if (options_.answer == ConnectAnswer::reject) {
              peer.session.reject_connect("NetConnection.Connect.Rejected",
                                          "refused by the test server");
              peer.closing = true;
            }
          } else if constexpr (std::is_same_v<E, ::rtmp::PublishRequestEvent>) {
            published.push_back(e.name);
            peer.publishing[e.stream_id] = e.name;
            // A new publisher starts with an empty entry, so players don't get the headers of an
            // earlier stream of that name. Closing the stream does not remove the entry.
            cache_[e.name] = {};
            peer.session.accept_publish(e.stream_id);
          } else if constexpr (std::is_same_v<E, ::rtmp::PlayRequestEvent>) {
            peer.playing[e.stream_id] = e.name;
            peer.session.accept_play(e.stream_id);
            // A player that joins late has missed the metadata and the codec configurations, so it
            // gets the cached ones before any live media, at timestamp 0.
            auto c = cache_.find(e.name);
            if (c != cache_.end()) {
              if (!c->second.metadata.empty())
                peer.session.send_data(e.stream_id, 0, "onMetaData", c->second.metadata);
              if (!c->second.video_config.empty())
                peer.session.send_video(e.stream_id, 0, c->second.video_config);
              if (!c->second.audio_config.empty())
                peer.session.send_audio(e.stream_id, 0, c->second.audio_config);
            }
          } else if constexpr (std::is_same_v<E, ::rtmp::StreamClosedEvent>) {
            peer.publishing.erase(e.stream_id);
            peer.playing.erase(e.stream_id);
          } else if constexpr (std::is_same_v<E, ::rtmp::MediaEvent>) {
            relay_media(peer, e);
          } else if constexpr (std::is_same_v<E, ::rtmp::DataEvent>) {
            relay_data(peer, e);
          } else if constexpr (std::is_same_v<E, ::rtmp::SharedObjectMessageEvent>) {
            deliver(registry_.handle(peer.member, e.message));
          }
        },
        *event);
  }
  // The events may have queued output in other sessions too, so all are flushed. This peer's
  // output has to be written before the disconnect below, which lets pending bytes go out first: a
  // rejected client still gets its answer.
  flush(peer);
  for (auto& p : peers_)
    if (p.get() != &peer) flush(*p);
  if (peer.session.is_closed() || peer.closing) {
    if (peer.socket) peer.socket->disconnectFromHost();
  }
}

void LoopbackServer::relay_media(Peer& from, const ::rtmp::MediaEvent& e) {
  ++media_messages;
  auto name = from.publishing.find(e.stream_id);
  if (name == from.publishing.end()) return;
  const auto& p = e.payload;
  const bool video = e.type == ::rtmp::MessageType::video;
  // Recognises the H.264 and AAC configurations by their FLV tag bytes. 0x17 0x00 is one, as 0x17
  // & 0x0F is 7 and the second byte is 0; 0x17 0x01 is picture data and is only relayed.
  const bool config = p.size() >= 2 && p[1] == 0 &&
                      ((video && (p[0] & 0x0F) == 7) || (!video && (p[0] >> 4) == 10));
  if (config) (video ? cache_[name->second].video_config : cache_[name->second].audio_config) = p;
  for (auto& peer : peers_)
    for (const auto& [id, played] : peer->playing)
      if (played == name->second) {
        if (video)
          peer->session.send_video(id, e.timestamp_ms, p);
        else
          peer->session.send_audio(id, e.timestamp_ms, p);
      }
}

void LoopbackServer::relay_data(Peer& from, const ::rtmp::DataEvent& e) {
  auto name = from.publishing.find(e.stream_id);
  if (name == from.publishing.end()) return;
  std::string handler = e.handler;
  std::vector<amf::Value> args = e.args;
  // The wrapper is taken off before relaying: "@setDataFrame" with ("onMetaData", values) reaches
  // players as "onMetaData" with (values).
  if (handler == "@setDataFrame" && !args.empty()) {
    handler = args.front().text();
    args.erase(args.begin());
    if (handler == "onMetaData") cache_[name->second].metadata = args;
  }
  for (auto& peer : peers_)
    for (const auto& [id, played] : peer->playing)
      if (played == name->second) peer->session.send_data(id, e.timestamp_ms, handler, args);
}

void LoopbackServer::deliver(const std::vector<::rtmp::so::Registry::Delivery>& deliveries) {
  for (const auto& d : deliveries)
    for (auto& p : peers_)
      if (p->member == d.member) p->session.send_shared_object(d.message);
}

void LoopbackServer::flush(Peer& peer) {
  if (!peer.socket || !peer.session.has_output()) return;
  const auto out = peer.session.take_output();
  peer.socket->write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()));
}

void LoopbackServer::remove(Peer* peer) {
  auto it =
      std::find_if(peers_.begin(), peers_.end(), [&](const auto& p) { return p.get() == peer; });
  // The pointer is only compared up to here, so a peer that is already gone is not touched.
  if (it == peers_.end()) return;
  registry_.release_all(peer->member);
  if (peer->socket) {
    peer->socket->disconnect();
    peer->socket->deleteLater();
  }
  peers_.erase(it);
}

// The peers are collected first because remove() erases from peers_. Tunnelled peers are left
// alone.
void LoopbackServer::drop_all() {
  std::vector<Peer*> tcp;
  for (auto& p : peers_)
    if (p->socket) tcp.push_back(p.get());
  for (Peer* p : tcp) {
    p->socket->disconnect();  // abort() would report the disconnection at once
    p->socket->abort();
    remove(p);
  }
}

void LoopbackServer::inject_all(const std::vector<std::uint8_t>& raw) {
  for (auto& p : peers_)
    if (p->socket)
      p->socket->write(reinterpret_cast<const char*>(raw.data()), static_cast<qint64>(raw.size()));
}

void LoopbackServer::set_reading(bool reading) {
  reading_ = reading;
  for (auto& p : peers_) {
    if (!p->socket) continue;
    // In Qt a read buffer size of 0 means unlimited, so 1 is the smallest limit. With it the
    // unread data stays in the kernel, whose full buffers then hold back the sender.
    p->socket->setReadBufferSize(reading ? 0 : 1);
    // Data that is already waiting may raise no new signal, so it is read here. reading_ must be
    // true by now, or on_tcp_bytes() would return at once.
    if (reading) on_tcp_bytes(*p);
  }
}

}  // namespace vexa::test
