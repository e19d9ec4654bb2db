/*
 * Carries RTMP sessions over separate HTTP requests. An open request registers a Tunnel with the
 * media server as a client's transport; later requests find it by session id, feed their decoded
 * body to the server and take back what the server has written meanwhile. Those bytes gather in
 * the tunnel's pending buffer until answer_held() wraps them in a reply. Removal goes through
 * erase(), which keeps the media server and the per-address counts in step with the tunnel map,
 * and a timer removes tunnels whose client has stopped asking.
 */
#include "devserver/transport/rtmpt_service.hpp"

#include <fmt/format.h>

#include "devserver/base/secret.hpp"
#include "rtmp/rtmpt.hpp"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

/// How long an idle poll waits for bytes before it is answered empty.
constexpr int poll_hold_ms = 50;

http::Response fcs_response(int status, std::string body) {
  http::Response r = http::text_response(status, std::move(body));
  r.content_type = "application/x-fcs";
  return r;
}

std::string local_text(const http::ConnectionInfo& info) {
  QString host = info.local_address.toString();
  if (info.local_address.protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
  return fmt::format("{}:{}", host.toStdString(), info.local_port);
}

}  // namespace

// At most one request waits in `held`, which is empty when none does. The tunnel must stay at a
// fixed address while the media server has it as a transport, hence the map of unique_ptr.
struct RtmptService::Tunnel final : media::Transport {
  explicit Tunnel(std::string id) : codec(std::move(id)) {
    hold.setSingleShot(true);
    QObject::connect(&hold, &QTimer::timeout, &hold, [this] { answer_held(); });
  }
  // A request still waiting when the tunnel goes gets a 404 instead of no answer. The responder is
  // moved out before the call, so `held` is already empty while it runs.
  ~Tunnel() {
    if (held) {
      auto respond = std::move(held);
      held = nullptr;
      respond(http::error_response(404));
    }
  }

  void write(std::vector<std::uint8_t>& bytes) override {
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    bytes.clear();
  }
  void write_shared(const media::SharedBytes& bytes) override {
    pending.insert(pending.end(), bytes.bytes().begin(), bytes.bytes().end());
  }
  void send() override {
    // Answered from the event loop: this runs inside the media server.
    if (held && !pending.empty()) {
      // The timer is the call's context, so a tunnel destroyed first takes the queued call with
      // it. If the request has been answered meanwhile, answer_held() finds nothing held and
      // returns.
      QMetaObject::invokeMethod(
          &hold, [this] { answer_held(); }, Qt::QueuedConnection);
    }
  }
  std::size_t queued_bytes() const override { return pending.size(); }
  // Only marks the end: bytes already pending can still be fetched. handle() removes the tunnel on
  // a later request, or sweep() does if none comes.
  void close() override { ended = true; }

  void answer_held() {
    if (!held) return;
    hold.stop();
    auto respond = std::move(held);
    held = nullptr;
    std::vector<std::uint8_t> body = codec.reply_body(pending);
    pending.clear();
    http::Response r = http::text_response(200, std::string(body.begin(), body.end()));
    r.content_type = "application/x-fcs";
    respond(std::move(r));
  }

  rtmp::rtmpt::ServerTunnel codec;
  media::ClientId client = 0;
  std::string peer;  // the address that opened it
  std::vector<std::uint8_t> pending;
  bool ended = false;
  Clock::time_point last_request = Clock::now();
  http::Respond held;
  QTimer hold;
};

RtmptService::RtmptService(media::MediaServer& server, const Config& config)
    : server_(server), config_(config) {
  sweep_timer_.setInterval(1000);
  QObject::connect(&sweep_timer_, &QTimer::timeout, [this] { sweep(); });
  sweep_timer_.start();
}

RtmptService::~RtmptService() { close_all(); }

bool RtmptService::is_tunnel_path(std::string_view path) {
  return path == "/fcs/ident2" || path == "/fcs/ident" || path.starts_with("/open/") ||
         path.starts_with("/send/") || path.starts_with("/idle/") || path.starts_with("/close/");
}

void RtmptService::handle(const http::Request& request, const http::ConnectionInfo& info,
                          http::Respond respond) {
  rtmp::rtmpt::Request tunnel_request;
  if (rtmp::rtmpt::parse_path(request.path, tunnel_request) ||
      tunnel_request.kind == rtmp::rtmpt::RequestKind::ident2 ||
      tunnel_request.kind == rtmp::rtmpt::RequestKind::other) {
    return respond(http::error_response(404));
  }
  if (request.method != "POST") return respond(http::error_response(405));

  if (tunnel_request.kind == rtmp::rtmpt::RequestKind::open) {
    // The media server's clients count every tunnel already, once.
    std::string peer = info.peer_address.toString().toStdString();
    if (static_cast<int>(server_.client_count()) >= config_.limits.rtmp_max_connections ||
        tunnels_per_address_[peer] >= config_.limits.rtmpt_max_tunnels_per_address) {
      // The lookup in the condition creates a zero entry for a new address; a refused open removes
      // it again, so refused addresses do not pile up in the map.
      if (tunnels_per_address_[peer] == 0) tunnels_per_address_.erase(peer);
      return respond(http::error_response(503));
    }
    std::string id = random_token(16);
    auto tunnel = std::make_unique<Tunnel>(id);
    tunnel->client = server_.add_client(*tunnel, media::Carrier::tunnel, local_text(info));
    ++tunnels_per_address_[peer];
    tunnel->peer = std::move(peer);
    tunnels_.emplace(id, std::move(tunnel));
    return respond(fcs_response(200, id + "\n"));
  }

  auto it = tunnels_.find(tunnel_request.session_id);
  if (it == tunnels_.end()) return respond(http::error_response(404));
  Tunnel& t = *it->second;
  // Renewed before any other check on the tunnel, so even a request that is then rejected counts
  // as a sign of life.
  t.last_request = Clock::now();
  // One poll is held at a time; a newer request answers the older one.
  t.answer_held();
  tunnel_request.body.assign(request.body.begin(), request.body.end());

  if (tunnel_request.kind == rtmp::rtmpt::RequestKind::close) {
    erase(it);
    return respond(fcs_response(200, std::string(1, '\0')));
  }
  // A server that ends the session with 300 bytes pending still delivers them: the next accepted
  // poll carries them, and the one after it gets this 404.
  if (t.ended && t.pending.empty()) {
    erase(it);
    return respond(http::error_response(404));
  }
  std::vector<std::uint8_t> rtmp_in;
  if (t.codec.accept(tunnel_request, rtmp_in)) {
    erase(it);
    return respond(http::error_response(400));
  }
  if (!rtmp_in.empty() && !t.ended) server_.receive(t.client, rtmp_in);
  // The receive above may have ended this very tunnel's client; the tunnel stays until
  // its bytes are fetched.
  if (t.pending.empty() && !t.ended && tunnel_request.kind == rtmp::rtmpt::RequestKind::idle) {
    // Only an idle poll is held; a send is answered at once, even with nothing pending.
    t.held = std::move(respond);
    t.hold.start(poll_hold_ms);
    return;
  }
  t.held = std::move(respond);
  t.answer_held();
}

void RtmptService::erase(std::map<std::string, std::unique_ptr<Tunnel>>::iterator it) {
  // A tunnel that the media server ended itself is not reported back to it. The address count must
  // be lowered before the last line, which destroys the tunnel holding the address.
  if (!it->second->ended) server_.transport_closed(it->second->client);
  if (auto count = tunnels_per_address_.find(it->second->peer);
      count != tunnels_per_address_.end() && --count->second <= 0)
    tunnels_per_address_.erase(count);
  tunnels_.erase(it);
}

void RtmptService::sweep() {
  const auto limit = std::chrono::milliseconds(config_.limits.rtmpt_session_timeout_ms);
  const auto now = Clock::now();
  for (auto it = tunnels_.begin(); it != tunnels_.end();) {
    // A tunnel with a waiting request is spared, whatever its age. The next iterator is taken
    // first because erase() invalidates the current one.
    if (now - it->second->last_request > limit && !it->second->held) {
      auto next = std::next(it);
      erase(it);
      it = next;
    } else {
      ++it;
    }
  }
}

void RtmptService::close_all() {
  while (!tunnels_.empty()) erase(tunnels_.begin());
}

}  // namespace devserver
