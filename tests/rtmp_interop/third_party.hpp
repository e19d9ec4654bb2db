#pragma once
#include "tests/support/child_process.hpp"  // free_loopback_port
// Third-party peers for interop tests: nginx with the RTMP module on a free loopback port,
// and ffmpeg/ffprobe runs, every one bounded by `timeout -s KILL`.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vexa::test {

struct ProcessResult {
  int exit_code = -1;  // -1: did not finish in time or could not start
  std::string out;
  std::string err;
};

// Runs program with args under `timeout -s KILL timeout_s`, waiting on the event loop.
ProcessResult run_bounded(const QString& program, const QStringList& args, int timeout_s);

// The codec names ffprobe reads from url (empty when it reads nothing in 20 s).
std::set<std::string> stream_codecs(const std::string& url);

// Starts the same without waiting; finish() waits (on the event loop) and collects.
class BoundedProcess {
 public:
  BoundedProcess(const QString& program, const QStringList& args, int timeout_s);
  ~BoundedProcess();
  ProcessResult finish(int wait_ms);
  bool running() const;

 private:
  std::unique_ptr<QProcess> process_;
};

// nginx serving "live" (live on, idle streams off unless `live_directives` say otherwise),
// "rec" (also records every stream to record_dir()) and any further live applications named
// (idle streams off) on 127.0.0.1:port(). Stopped with SIGQUIT when destroyed.
class Nginx {
 public:
  explicit Nginx(const std::string& dir, const std::string& live_directives = "idle_streams off;",
                 const std::vector<std::string>& more_applications = {});
  ~Nginx();
  bool started() const { return started_; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& app_and_stream) const;
  std::string record_dir() const { return dir_ + "/rec"; }
  std::string error_log() const;

 private:
  std::string dir_;
  std::uint16_t port_ = 0;
  bool started_ = false;
  std::unique_ptr<QProcess> process_;
};

// node-media-server (from the npm registry, installed by scripts/install-deps.sh into
// module_dir) serving RTMP on 127.0.0.1:port(), every application live; started with the
// launcher script, stopped with SIGTERM when destroyed.
class NodeMediaServer {
 public:
  NodeMediaServer(const std::string& module_dir, const std::string& launcher);
  ~NodeMediaServer();
  // Whether node and the installed module are there at all.
  static bool installed(const std::string& module_dir);
  bool started() const { return started_; }
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& app_and_stream) const;
  std::string log() const;

 private:
  std::uint16_t port_ = 0;
  bool started_ = false;
  std::unique_ptr<QProcess> process_;
};

}  // namespace vexa::test
