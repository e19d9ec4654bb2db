#pragma once
// The whole local service: the web service's listener, the media server's listeners and the
// transcoder, started from one configuration.

#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "devserver/config/config.hpp"
#include "devserver/base/event_log.hpp"
#include "devserver/media/media_access.hpp"
#include "devserver/media/one_time_keys.hpp"

class QHostAddress;

namespace devserver {

class WebService;
class WebListener;
class Transcoder;
class MediaListener;
class RtmptService;
class UpstreamRelay;
class ViewerWeb;
class ViewerTokenKey;
namespace media {
class MediaServer;
}
namespace viewer {
class ViewerHub;
}

class DevServer {
 public:
  DevServer(Config config, EventLog& log);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  /// Opens the listeners and prints the sign-in line and the listeners. Port 0 picks a free
  /// port; the configuration then holds the port in use. False when the web listener or
  /// every media listener failed.
  bool start(std::string& error);
  void stop();

  const Config& config() const noexcept { return config_; }

 private:
  void print_sign_in() const;
  /// The RTMPS and HTTPS listeners, when configured.
  bool start_tls(const QHostAddress& address, std::string& error);
  /// "host:port" of the first media listener, empty when none runs.
  std::string media_address() const;

  Config config_;
  EventLog& log_;
  // Opened by the web service's sign-in, named by media connections; before both.
  media::SignInSessions sessions_;
  media::OneTimeKeys run_keys_;  // the transcoder's runs
  std::unique_ptr<Transcoder> transcoder_;
  // Keyed once: every RTMP play that names a viewer token checks it.
  std::unique_ptr<ViewerTokenKey> viewer_token_key_;
  std::unique_ptr<UpstreamRelay> upstream_;     // outlives media_, which taps into it
  std::unique_ptr<viewer::ViewerHub> viewers_;  // the same
  class ViewerTap;
  std::unique_ptr<ViewerTap> viewer_tap_;
  QTimer viewer_clock_;  // cuts off browser viewers at their links' expiry
  std::unique_ptr<media::MediaServer> media_;
  std::unique_ptr<RtmptService> rtmpt_;
  std::vector<std::unique_ptr<MediaListener>> media_listeners_;
  std::unique_ptr<ViewerWeb> viewer_web_;
  std::unique_ptr<WebService> web_service_;
  std::unique_ptr<WebListener> web_listener_;
  std::unique_ptr<WebListener> https_listener_;
  bool stopped_ = false;
};

}  // namespace devserver
