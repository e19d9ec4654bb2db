/*
 * Builds the server from one configuration, wires its parts together and takes them down again.
 * Published streams go from the media server through taps to the upstream relay, if configured,
 * and to the hub that serves browsers; the web service shares the sign-in sessions with the media
 * server, and the transcoder shares its run keys with it. start() creates the parts in dependency
 * order and writes the ports really opened back into config_, which later callbacks and log lines
 * read. stop() closes things while all parts still exist, and the destructor then frees users
 * before what they use.
 */
#include "devserver/devserver.hpp"

#include "devserver/base/secret.hpp"

#include <QDateTime>
#include <QHostAddress>

#include <fmt/format.h>

#include "devserver/transport/media_listener.hpp"
#include "devserver/media/media_server.hpp"
#include "devserver/transport/rtmpt_service.hpp"
#include "devserver/tls/tls_identity.hpp"
#include "devserver/tls/tls_server.hpp"
#include "devserver/web/transcoder.hpp"
#include "devserver/transport/upstream_relay.hpp"
#include "devserver/web/web_listener.hpp"
#include "devserver/web/viewer_web.hpp"
#include "devserver/web/web_service.hpp"
#include "devserver/base/secret.hpp"
#include "devserver/viewer/viewer_hub.hpp"
#include "devserver/viewer/viewer_token.hpp"

namespace devserver {
namespace {

// Carries over only the per-connection sizes and timeouts; the connection counts go to WebListener
// separately. The HTTP and HTTPS listeners are both built from this.
http::ConnectionOptions web_options(const Limits& limits) {
  http::ConnectionOptions options;
  options.limits.max_header_bytes = limits.http_max_header_bytes;
  options.limits.max_body_bytes = limits.http_max_body_bytes;
  options.idle_timeout_ms = limits.http_idle_timeout_ms;
  options.header_timeout_ms = limits.http_header_timeout_ms;
  options.body_timeout_ms = limits.http_body_timeout_ms;
  return options;
}

// Only "any" and literal IP addresses work: a host name is not resolved and yields a null address,
// which start() rejects.
QHostAddress bind_address(const std::string& bind) {
  if (bind == "any") return QHostAddress::Any;
  return QHostAddress(QString::fromStdString(bind));
}

std::int64_t now_s() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

/// Every publication, as browsers receive it.
class DevServer::ViewerTap final : public media::StreamTap {
 public:
  explicit ViewerTap(viewer::ViewerHub& hub) : hub_(hub) {}
  void published(const media::Relay::Key& key, const std::string&) override { hub_.published(key); }
  void media(const media::Relay::Key& key, const rtmp::MediaEvent& event) override {
    hub_.media(key, event);
  }
  // Data messages of a stream are not passed on to browser viewers.
  void data(const media::Relay::Key&, const rtmp::DataEvent&) override {}
  void unpublished(const media::Relay::Key& key) override { hub_.unpublished(key); }

 private:
  // Not owned: the hub must outlive the tap, so the destructor resets viewers_ after viewer_tap_.
  viewer::ViewerHub& hub_;
};

DevServer::DevServer(Config config, EventLog& log) : config_(std::move(config)), log_(log) {}

// Calling stop() again after an explicit one is harmless, because stopped_ makes it return at
// once.
DevServer::~DevServer() {
  stop();
  // Users before what they use.
  https_listener_.reset();
  web_listener_.reset();
  web_service_.reset();
  viewer_web_.reset();
  media_listeners_.clear();
  rtmpt_.reset();
  // Goes before the tap, the hub, the relay and the transcoder: it holds raw pointers to its taps,
  // and its on_unpublished callback uses the transcoder.
  media_.reset();
  viewer_tap_.reset();
  viewers_.reset();
  upstream_.reset();
  transcoder_.reset();
}

// A false return can leave parts already built and listeners already open; stop() or the
// destructor closes them. An unusable bind address is the one failure that comes before media_
// exists, and stop() then has nothing to do.
bool DevServer::start(std::string& error) {
  const QHostAddress address = bind_address(config_.bind);
  if (address.isNull()) {
    error = fmt::format("--bind {} is not an IP address", config_.bind);
    return false;
  }
  // The address is passed as a callback because no media port is open yet; it is worked out when
  // called, from the ports that opened.
  transcoder_ = std::make_unique<Transcoder>(
      config_.ffmpeg, config_.limits.max_transcoders, log_, [this] { return media_address(); },
      run_keys_);
  media_ = std::make_unique<media::MediaServer>(config_, log_, sessions_);
  // The same key store was handed to the transcoder above, so the media server can recognise the
  // keys of its runs.
  media_->set_one_time_keys(&run_keys_);
  media_->on_unpublished = [this](const std::vector<std::string>& apps, const std::string& stream) {
    transcoder_->stop_reading(apps, stream);
  };
  if (!config_.relay_to.empty()) {
    upstream_ = std::make_unique<UpstreamRelay>(config_.relay_to, log_);
    media_->add_tap(upstream_.get());
  }
  // Tokens of an earlier run stay valid only with a secret in the configuration.
  if (config_.viewer_token_secret.empty()) config_.viewer_token_secret = random_token(32);
  // A viewer link's token also plays its stream over RTMP, until the link expires.
  viewer_token_key_ = std::make_unique<ViewerTokenKey>(config_.viewer_token_secret);
  // The grant must name exactly the stream being played: a token for "demo" does not open
  // "demo_mp4". The time is read on each check, so expiry counts from the moment of the play
  // request.
  media_->set_viewer_tokens([this](std::string_view token, std::string_view stream) {
    const auto check = viewer_token_key_->check(token, now_s());
    return check.grant && check.grant->stream == stream;
  });
  if (config_.players_dir.empty()) config_.players_dir = VEXA_PLAYERS_DIR;
  viewers_ = std::make_unique<viewer::ViewerHub>();
  viewer_tap_ = std::make_unique<ViewerTap>(*viewers_);
  // Added before any listener opens, so that no publication can start without the hub hearing of
  // it.
  media_->add_tap(viewer_tap_.get());
  QObject::connect(&viewer_clock_, &QTimer::timeout, [this] { viewers_->tick(now_s()); });
  viewer_clock_.start(1000);
  // Gives the hub the current time at once instead of after the timer's first second.
  viewers_->tick(now_s());
  rtmpt_ = std::make_unique<RtmptService>(*media_, config_);
  std::vector<int> media_ports;
  for (int port : config_.rtmp_ports) {
    auto listener = std::make_unique<MediaListener>(*media_, *rtmpt_, config_);
    std::string listen_error;
    if (!listener->listen(address, static_cast<quint16>(port), listen_error)) {
      // A port that cannot be opened is reported and skipped; start() goes on with the others.
      fmt::print(stderr, "vexa-devserver: media port {}: {}\n", port, listen_error);
      continue;
    }
    media_ports.push_back(listener->port());
    media_listeners_.push_back(std::move(listener));
  }
  // An empty port list in the configuration is allowed and is not an error; only a list of which
  // nothing opened is.
  if (media_listeners_.empty() && !config_.rtmp_ports.empty()) {
    error = "no media port could be opened";
    return false;
  }
  // From here on the list holds the opened ports only, in their configured order. With {1935, 80}
  // and 80 refused it becomes {1935}; a configured 0 becomes the port the system chose.
  config_.rtmp_ports = media_ports;
  // The second callback gives the first open media port when asked, or 0 when there is none.
  web_service_ = std::make_unique<WebService>(
      config_, transcoder_.get(), [] { return QDateTime::currentSecsSinceEpoch(); },
      [this] { return config_.rtmp_ports.empty() ? 0 : config_.rtmp_ports.front(); });
  // Without this the web service is not given the sessions that the media server checks.
  if (config_.sign_in_sessions) web_service_->use_sessions(sessions_);
  viewer_web_ = std::make_unique<ViewerWeb>(config_, viewers_.get(), config_.players_dir, now_s);
  web_service_->set_viewer(viewer_web_.get());
  web_service_->on_map = [this](std::string_view center, int width, int height) {
    log_.write("map", {center, fmt::format("{}x{}", width, height)});
  };
  web_listener_ = std::make_unique<WebListener>(*web_service_, web_options(config_.limits),
                                                config_.limits.http_max_connections,
                                                config_.limits.http_max_connections_per_address);
  std::string listen_error;
  if (!web_listener_->listen(address, static_cast<quint16>(config_.web_port), listen_error)) {
    error = fmt::format("web service on {}:{}: {}", config_.bind, config_.web_port, listen_error);
    return false;
  }
  // Must precede print_sign_in() and the log lines, which would otherwise show port 0 when a free
  // port was asked for.
  config_.web_port = web_listener_->port();
  if (!start_tls(address, error)) return false;

  print_sign_in();
  log_.write("listen", {fmt::format("http://{}", config_.web_address()), "web"});
  if (https_listener_)
    log_.write("listen",
               {fmt::format("https://{}:{}", config_.uri_host(), *config_.https_port), "web"});
  for (int port : config_.rtmp_ports) {
    log_.write("listen", {fmt::format("rtmp://{}:{}", config_.uri_host(), port), "media"});
  }
  // rtmp_ports has one entry per plain listener, so a larger listener count means that start_tls()
  // added the RTMPS one: two plain ports and RTMPS give 3 > 2.
  if (config_.rtmps_port && media_listeners_.size() > config_.rtmp_ports.size())
    log_.write("listen",
               {fmt::format("rtmps://{}:{}", config_.uri_host(), *config_.rtmps_port), "media"});
  for (const Upstream& u : config_.relay_to) log_.write("relay-to", {u.url()});
  return true;
}

// Needs media_, rtmpt_ and web_service_ to exist already. Unlike a plain media port, a TLS port
// that cannot be opened makes start() fail. Both listeners use the same certificate, made for the
// names clients may connect by.
bool DevServer::start_tls(const QHostAddress& address, std::string& error) {
  if (!config_.rtmps_port && !config_.https_port) return true;
  const TlsNames names = {config_.reachable_host(), config_.host(), config_.host_secure()};
  auto identity = ensure_tls_identity(config_.tls_folder, names, error);
  if (!identity) return false;
  QSslConfiguration tls;
  if (!load_server_tls(identity->cert_path, identity->key_path, tls, error)) return false;
  // The one file a client needs: it pins this self-signed leaf.
  log_.write("tls", {"ca_file", identity->cert_path, identity->created ? "created" : "kept"});
  if (config_.rtmps_port) {
    auto listener = std::make_unique<MediaListener>(*media_, *rtmpt_, config_);
    listener->use_tls(tls);
    if (!listener->listen(address, static_cast<quint16>(*config_.rtmps_port), error)) {
      error = fmt::format("rtmps port {}: {}", *config_.rtmps_port, error);
      return false;
    }
    config_.rtmps_port = listener->port();
    // Kept with the plain listeners so that stop() closes it too, but its port stays out of
    // rtmp_ports, whose first entry is handed out as a plain RTMP address.
    media_listeners_.push_back(std::move(listener));
  }
  if (config_.https_port) {
    https_listener_ = std::make_unique<WebListener>(
        *web_service_, web_options(config_.limits), config_.limits.http_max_connections,
        config_.limits.http_max_connections_per_address);
    https_listener_->use_tls(tls);
    if (!https_listener_->listen(address, static_cast<quint16>(*config_.https_port), error)) {
      error = fmt::format("https port {}: {}", *config_.https_port, error);
      return false;
    }
    config_.https_port = https_listener_->port();
  }
  return true;
}

void DevServer::print_sign_in() const {
  for (const Account& a : config_.accounts) {
    // An account that has only a password hash is passed over, as there is no clear text to print.
    if (a.demo && !a.password.empty()) {
      log_.write("sign-in", {config_.web_address(), a.user, a.password});
    }
  }
}

// Names a plain RTMP port only; with RTMPS alone the result is empty. An IPv6 host comes in
// brackets, so the port stays separable.
std::string DevServer::media_address() const {
  if (config_.rtmp_ports.empty() || media_listeners_.empty()) return {};
  return fmt::format("{}:{}", config_.uri_host(), config_.rtmp_ports.front());
}

void DevServer::stop() {
  if (stopped_ || !media_) return;
  stopped_ = true;
  // Stopped first, so that no tick reaches the hub during the shutdown.
  viewer_clock_.stop();
  if (web_listener_) web_listener_->close();
  if (https_listener_) https_listener_->close();
  if (transcoder_) transcoder_->stop_all();
  for (auto& l : media_listeners_) l->close();
  if (rtmpt_) rtmpt_->close_all();
  media_->close_all();
  // Read after close_all(), so the totals include whatever was counted while closing, and before
  // the destructor frees media_.
  const media::RelayStats& s = media_->relay_stats();
  log_.write("stats",
             {fmt::format("frames_in={}", s.frames_in), fmt::format("bytes_in={}", s.bytes_in),
              fmt::format("frames_out={}", s.frames_out), fmt::format("bytes_out={}", s.bytes_out),
              fmt::format("frames_dropped={}", s.frames_dropped)});
}

}  // namespace devserver
