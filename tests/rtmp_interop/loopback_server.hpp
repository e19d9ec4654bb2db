#pragma once
// A small in-process RTMP server on 127.0.0.1 for the client's tests, built on the engine's
// server session: rtmp, rtmpe and rtmpt on one port, a live relay from publishers to
// players, shared objects, and knobs to misbehave (refuse, stay silent, drop, send garbage,
// stop reading).

#include <QTcpServer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtmp/rtmpt.hpp"
#include "rtmp/server_session.hpp"
#include "rtmp/shared_object.hpp"

namespace vexa::test {

class LoopbackServer {
 public:
  enum class ConnectAnswer { accept = 1, reject, silent };
  struct Options {
    ConnectAnswer answer = ConnectAnswer::accept;
    std::string call_success_text = "conn-1";  // the server calls callSuccess with it
    bool http_close_after_reply = false;       // one tunnel request per TCP connection
  };

  explicit LoopbackServer(Options options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Observations.
  std::vector<::rtmp::ConnectRequestEvent> connects;
  std::vector<std::string> published;  // names, in publish order
  std::uint64_t media_messages = 0;    // audio and video received from publishers
  std::size_t peer_count() const { return peers_.size(); }
  std::size_t http_connection_count() const {
    return http_.size();
  }                                                   // TCP connections that spoke HTTP
  std::vector<std::uint8_t> last_handshake_versions;  // C0 of each peer

  // Misbehaviour.
  void drop_all();                                        // cut every TCP peer
  void inject_all(const std::vector<std::uint8_t>& raw);  // raw bytes to every TCP peer
  void set_reading(bool reading);                         // stop or resume reading TCP peers

 private:
  struct Peer;
  struct HttpConnection;
  void on_new_connection();
  void on_tcp_bytes(Peer& peer);
  void on_http_bytes(HttpConnection& http);
  void process(Peer& peer);
  void flush(Peer& peer);
  void remove(Peer* peer);
  void relay_media(Peer& from, const ::rtmp::MediaEvent& e);
  void relay_data(Peer& from, const ::rtmp::DataEvent& e);
  void deliver(const std::vector<::rtmp::so::Registry::Delivery>& deliveries);

  Options options_;
  QTcpServer server_;
  std::uint16_t port_ = 0;
  bool reading_ = true;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<HttpConnection>> http_;
  ::rtmp::so::Registry registry_;
  std::uint64_t next_member_ = 1;
  int next_tunnel_ = 1;
  struct Cached {
    std::vector<::rtmp::amf::Value> metadata;  // onMetaData arguments
    std::vector<std::uint8_t> video_config, audio_config;
  };
  std::map<std::string, Cached> cache_;
};

}  // namespace vexa::test
