/*
 * Runs nginx with its RTMP module, which cuts an incoming live stream into HLS files, and serves
 * these over HTTP with a page that plays them. The constructor lays out the directories, their
 * permissions, the page and the configuration before it starts nginx, as the workers need all of
 * them. page_url() later makes a page for one stream out of the common one.
 */
#include "tests/viewer_e2e/nginx_hls.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <fmt/format.h>
#include <signal.h>

#include <fstream>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/support/child_process.hpp"

namespace vexa::test {
namespace {

// One attempt of at most 200 ms; the constructor repeats it until nginx listens.
bool accepts(std::uint16_t port) {
  QTcpSocket s;
  s.connectToHost("127.0.0.1", port);
  return s.waitForConnected(200);
}

// The page's player: hls.js as the viewer page configures it, started again after an error
// (the stream may not be there yet).
constexpr const char* play_script = R"js(
(function () {
  var video = document.getElementById('video');
  var src = video.dataset.src;
  function start() {
    var h = new Hls({lowLatencyMode: true, liveSyncDuration: 1.5, liveMaxLatencyDuration: 4,
                     maxLiveSyncPlaybackRate: 1.5, backBufferLength: 10});
    h.on(Hls.Events.ERROR, function (e, data) {
      if (data.fatal) { h.destroy(); setTimeout(start, 500); }
    });
    h.loadSource(src);
    h.attachMedia(video);
    video.play().catch(function () {});
  }
  start();
})();
)js";

}  // namespace

NginxHls::NginxHls(const std::string& dir, const std::string& players_dir, int fragment_s)
    : dir_(dir) {
  rtmp_port_ = static_cast<std::uint16_t>(free_loopback_port());
  http_port_ = static_cast<std::uint16_t>(free_loopback_port());
  // The three directories hold the segments, the pages and nginx's temporary files. They come
  // first because ofstream creates no directories.
  QDir().mkpath(QString::fromStdString(dir_ + "/hls"));
  QDir().mkpath(QString::fromStdString(dir_ + "/www"));
  QDir().mkpath(QString::fromStdString(dir_ + "/tmp"));
  // nginx's workers run as another user when the master is root: they read the pages and
  // write the segments.
  const auto open_to_all = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther |
                           QFileDevice::ReadGroup | QFileDevice::ExeGroup;
  // To reach a file, a user needs execute permission on every directory above it. The parent may
  // be a temporary directory open to its owner alone, so it is opened as well; directories further
  // up are left as they are.
  const QString parent = QFileInfo(QString::fromStdString(dir_)).absolutePath();
  QFile::setPermissions(parent, open_to_all);
  for (const char* sub : {"", "/www", "/tmp"})
    QFile::setPermissions(QString::fromStdString(dir_ + sub), open_to_all);
  // setPermissions replaces the whole set. The workers write here and in /tmp, so these two go
  // from 0755 to 0777, while the pages stay read-only for them.
  QFile::setPermissions(QString::fromStdString(dir_ + "/hls"),
                        open_to_all | QFileDevice::WriteOther | QFileDevice::WriteGroup);
  QFile::setPermissions(QString::fromStdString(dir_ + "/tmp"),
                        open_to_all | QFileDevice::WriteOther | QFileDevice::WriteGroup);
  // The unnamed stream is closed at the end of the statement, so the file is complete before nginx
  // starts.
  std::ofstream(dir_ + "/www/play.js") << play_script;
  // The empty data-src is the place page_url() fills in, and it searches for exactly that text.
  std::ofstream(dir_ + "/www/index.html")
      << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>nginx-rtmp HLS</title></head>"
         "<body><video id=\"video\" autoplay playsinline data-src=\"\"></video>"
         "<script src=\"/player/hls.min.js\"></script><script src=\"/play.js\"></script>"
         "</body></html>\n";
  // Doubled braces come out as single ones, as fmt takes single braces for its arguments. The
  // playlist spans four fragments: with fragment_s = 1 it is 4 s long. nginx does not start if the
  // RTMP module cannot be loaded from this path, and started() is then false.
  std::ofstream(dir_ + "/nginx.conf") << fmt::format(
      R"(load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
pid {0}/nginx.pid;
worker_processes 1;
error_log {0}/error.log;
events {{ worker_connections 256; }}
rtmp {{
  server {{
    listen 127.0.0.1:{1};
    application live {{
      live on; idle_streams off;
      hls on; hls_path {0}/hls; hls_fragment {3}s; hls_playlist_length {4}s;
    }}
  }}
}}
http {{
  access_log off;
  client_body_temp_path {0}/tmp; proxy_temp_path {0}/tmp; fastcgi_temp_path {0}/tmp;
  uwsgi_temp_path {0}/tmp; scgi_temp_path {0}/tmp;
  types {{ application/vnd.apple.mpegurl m3u8; video/mp2t ts; text/html html; text/javascript js; }}
  server {{
    listen 127.0.0.1:{2};
    location /hls/ {{ alias {0}/hls/; add_header Cache-Control no-cache; }}
    location /player/ {{ alias {5}/hls.js/dist/; }}
    location / {{ root {0}/www; }}
  }}
}}
)",
      dir_, rtmp_port_, http_port_, fragment_s, fragment_s * 4, players_dir);
  process_ = std::make_unique<QProcess>();
  process_->start("nginx", {"-p", QString::fromStdString(dir_), "-e",
                            QString::fromStdString(dir_ + "/error.log"), "-c",
                            QString::fromStdString(dir_ + "/nginx.conf")});
  // Both listeners must answer: the relay needs the RTMP port, the browser the HTTP one.
  started_ = process_->waitForStarted(5000) &&
             wait_for([&] { return accepts(rtmp_port_) && accepts(http_port_); }, 10000);
}

// SIGTERM lets the master stop its workers and exit; it is killed only if that takes over 10 s.
NginxHls::~NginxHls() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
  if (!process_->waitForFinished(10000)) process_->kill();
}

std::string NginxHls::rtmp_url() const {
  // The path has to match the name of the application block in the configuration.
  return fmt::format("rtmp://127.0.0.1:{}/live", rtmp_port_);
}

std::string NginxHls::page_url(const std::string& name) const {
  // The page reads the playlist's address from its video element; it is written per stream.
  const std::string page = "index-" + name + ".html";
  std::string html = read_text_file(dir_ + "/www/index.html");
  // 11 is the length of data-src="" with its two quotes. For live_a the page index-live_a.html
  // gets data-src="/hls/live_a.m3u8", the playlist nginx writes for that stream. index.html itself
  // stays unfilled, so the next call can start from it again.
  html.replace(html.find("data-src=\"\""), 11, "data-src=\"/hls/" + name + ".m3u8\"");
  std::ofstream(dir_ + "/www/" + page) << html;
  return fmt::format("http://127.0.0.1:{}/{}", http_port_, page);
}

std::string NginxHls::error_log() const { return read_text_file(dir_ + "/error.log"); }

}  // namespace vexa::test
