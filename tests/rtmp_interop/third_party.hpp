#pragma once
#include "tests/support/child_process.hpp"  // free_loopback_port
// Third-party peers for interop tests: nginx with the RTMP module on a free loopback port,
// and ffmpeg/ffprobe runs, every one bounded by `timeout -s KILL`.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

namespace vexa::test {

struct ProcessResult {
  int exit_code = -1;  // -1: did not finish in time or could not start
  std::string out;
  std::string err;
};

// Runs program with args under `timeout -s KILL timeout_s`, waiting on the event loop.
ProcessResult run_bounded(const QString& program, const QStringList& args, int timeout_s);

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

// nginx serving "live" (live on, idle streams off unless `live_directives` say otherwise) and
// "rec" (also records every stream to record_dir()) on 127.0.0.1:port(). Stopped with SIGQUIT
// when destroyed.
class Nginx {
 public:
  explicit Nginx(const std::string& dir, const std::string& live_directives = "idle_streams off;");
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

}  // namespace vexa::test
