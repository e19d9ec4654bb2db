/*
 * Puts a caching nginx in front of an upstream server and counts what the cache saved. The
 * constructor writes the configuration, starts nginx and waits for its port; nginx then logs each
 * request, and the counts are worked out from that log whenever they are asked for.
 */
#include "tests/viewer_e2e/nginx_cache.hpp"

#include <QDir>

#include <fmt/format.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/support/child_process.hpp"

namespace vexa::test {

NginxCache::NginxCache(const std::string& dir, const std::string& upstream_address) : dir_(dir) {
  port_ = static_cast<std::uint16_t>(free_loopback_port());
  // mkpath also makes dir_ itself, which must exist before the configuration is written, as
  // ofstream creates no directories.
  for (const char* sub : {"/cache", "/tmp"}) QDir().mkpath(QString::fromStdString(dir_ + sub));
  // The README's set-up; the log names the path, the cache's verdict and the upstream asked.
  std::ofstream(dir_ + "/nginx.conf") << fmt::format(
      R"(daemon off;
user root;
pid {0}/nginx.pid;
worker_processes 1;
error_log {0}/error.log;
events {{ worker_connections 256; }}
http {{
  log_format cache '$uri $upstream_cache_status $upstream_addr';
  access_log {0}/access.log cache;
  client_body_temp_path {0}/tmp; proxy_temp_path {0}/tmp; fastcgi_temp_path {0}/tmp;
  uwsgi_temp_path {0}/tmp; scgi_temp_path {0}/tmp;
  proxy_cache_path {0}/cache keys_zone=vexa:10m max_size=100m inactive=2m;
  server {{
    listen 127.0.0.1:{1};
    location /_vexa_standard/tools/flvplay/seg/ {{
      proxy_pass http://{2};
      proxy_cache vexa;
      proxy_cache_key $uri;
      proxy_cache_lock on;
    }}
    location / {{
      proxy_pass http://{2};
      proxy_buffering off;
      proxy_read_timeout 1h;
    }}
  }}
}}
)",
      dir_, port_, upstream_address);
  process_ = std::make_unique<QProcess>();
  // "daemon off" keeps nginx in the foreground, so process_ is the nginx master that the
  // destructor signals. -e sends errors that come before the configuration is read to the same
  // log.
  process_->start("nginx", {"-p", QString::fromStdString(dir_), "-e",
                            QString::fromStdString(dir_ + "/error.log"), "-c",
                            QString::fromStdString(dir_ + "/nginx.conf")});
  // A started process may still exit over its configuration, so the port has to accept a
  // connection too.
  started_ = process_->waitForStarted(5000) && wait_for([&] { return port_accepts(port_); }, 10000);
}

NginxCache::~NginxCache() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
  if (!process_->waitForFinished(10000)) process_->kill();
}

std::string NginxCache::address() const { return fmt::format("127.0.0.1:{}", port_); }

std::map<std::string, NginxCache::Counts> NginxCache::segment_counts() const {
  std::map<std::string, Counts> counts;
  std::ifstream in(dir_ + "/access.log");
  std::string uri, verdict, upstream;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if (!(fields >> uri >> verdict >> upstream)) continue;
    if (uri.find("/flvplay/seg/") == std::string::npos) continue;
    // $uri has no query, so viewers whose links differ only there share one entry, just as they
    // share one cache key.
    Counts& c = counts[uri];
    ++c.requests;
    if (upstream != "-") ++c.upstream_fetches;
  }
  return counts;
}

std::string NginxCache::error_log() const { return read_text_file(dir_ + "/error.log"); }

}  // namespace vexa::test
