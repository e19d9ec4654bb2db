#pragma once
// nginx in front of the devserver's web port as the README sets it up (proxy_cache for the
// HLS segments, the rest passed through), with an access log that tells, per request, whether
// the devserver was asked (an upstream address) or the cache answered.

#include <QProcess>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace vexa::test {

class NginxCache {
 public:
  NginxCache(const std::string& dir, const std::string& upstream_address);
  ~NginxCache();
  bool started() const { return started_; }
  /// "127.0.0.1:PORT": what viewers use as the web server's address.
  std::string address() const;

  struct Counts {
    int requests = 0;          // asked of nginx by the viewers
    int upstream_fetches = 0;  // passed on to the devserver
  };
  /// Per segment path (the query left out), from the access log.
  std::map<std::string, Counts> segment_counts() const;
  std::string error_log() const;

 private:
  std::string dir_;
  std::uint16_t port_ = 0;
  bool started_ = false;
  std::unique_ptr<QProcess> process_;
};

}  // namespace vexa::test
