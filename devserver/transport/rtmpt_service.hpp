#pragma once
// RTMPT: RTMP sessions carried in HTTP POSTs (/open/1, /send/ID/SEQ, /idle/ID/SEQ,
// /close/ID/SEQ). Each tunnel is a transport of the media server; its bytes wait for the
// client's next poll. Tunnels that stop polling are closed.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QTimer>

#include "devserver/http/http_parser.hpp"

#include "devserver/config/config.hpp"
#include "devserver/http/http_connection.hpp"
#include "devserver/media/media_server.hpp"

namespace devserver {

class RtmptService {
 public:
  RtmptService(media::MediaServer& server, const Config& config);
  ~RtmptService();
  RtmptService(const RtmptService&) = delete;
  RtmptService& operator=(const RtmptService&) = delete;

  /// Answers a tunnel request; 404 for an unknown or finished tunnel. An idle poll with
  /// nothing to send is held until bytes arrive or a short time passes, so that polling
  /// clients do not spin.
  void handle(const http::Request& request, const http::ConnectionInfo& info,
              http::Respond respond);
  /// True for the paths this service answers.
  static bool is_tunnel_path(std::string_view path);
  std::size_t tunnel_count() const noexcept { return tunnels_.size(); }
  void close_all();

 private:
  struct Tunnel;
  void sweep();
  http::Response reply(Tunnel& tunnel);
  void erase(std::map<std::string, std::unique_ptr<Tunnel>>::iterator it);

  media::MediaServer& server_;
  const Config& config_;
  std::map<std::string, std::unique_ptr<Tunnel>> tunnels_;
  std::map<std::string, int> tunnels_per_address_;
  QTimer sweep_timer_;
};

}  // namespace devserver
