#pragma once
// nginx-rtmp making HLS of what the devserver relays to it (relay_to), and serving it with a
// page that plays it through hls.js with the same settings as the viewer page: the reference
// the devserver's browser paths are measured against.

#include <QProcess>

#include <cstdint>
#include <memory>
#include <string>

namespace vexa::test {

class NginxHls {
 public:
  /// `players_dir` holds the npm packages (hls.js); segments of `fragment_s` seconds.
  NginxHls(const std::string& dir, const std::string& players_dir, int fragment_s = 1);
  ~NginxHls();
  bool started() const { return started_; }
  /// The RTMP application to relay to: rtmp://127.0.0.1:PORT/live.
  std::string rtmp_url() const;
  /// The page that plays stream `name`.
  std::string page_url(const std::string& name) const;
  std::string error_log() const;

 private:
  std::string dir_;
  std::uint16_t rtmp_port_ = 0;
  std::uint16_t http_port_ = 0;
  bool started_ = false;
  std::unique_ptr<QProcess> process_;
};

}  // namespace vexa::test
