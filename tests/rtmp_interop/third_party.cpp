/*
 * Runs outside programs as child processes with a time limit and brings up RTMP servers for tests
 * to talk to. Each program is started through timeout, so a hung one does not hold up a test run
 * for good. One-shot runs go through BoundedProcess, whose finish() gathers exit code and output.
 * The two server classes start in their constructors, which probe the port until it takes
 * connections, and get their stop signal in their destructors. A constructor does not report
 * failure itself: started() tells whether the server came up, and url() is of use only then.
 */
#include "tests/rtmp_interop/third_party.hpp"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <csignal>

#include "tests/rtmp_interop/event_loop.hpp"

namespace vexa::test {

namespace {

// timeout reads its own options before the program name, so the order matters: ffprobe with 20
// becomes -s KILL 20 ffprobe, followed by the arguments for ffprobe.
QStringList bounded(const QString& program, const QStringList& args, int timeout_s) {
  return QStringList{"-s", "KILL", QString::number(timeout_s), program} + args;
}

// Starts a server under `timeout` for ten minutes; true once it takes connections on port.
bool start_listening(QProcess& process, const QString& program, const QStringList& args,
                     std::uint16_t port, int wait_ms) {
  process.start("timeout", bounded(program, args, 600));
  return wait_until(
             [&] {
               // A server that has already ended stops the wait at once instead of using up
               // wait_ms; the state check after the wait turns that early true into false.
               if (process.state() == QProcess::NotRunning) return true;
               QTcpSocket probe;
               probe.connectToHost(QHostAddress::LocalHost, port);
               return probe.waitForConnected(100);
             },
             wait_ms) &&
         process.state() != QProcess::NotRunning;
}

// timeout passes signal on to the server; one that does not end by it is killed.
void stop_with(QProcess& process, int signal) {
  // Needed before the kill: processId() is 0 for a process that is not running, and kill() with
  // pid 0 signals the caller's own process group, the test itself.
  if (process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process.processId()), signal);
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(2000);
  }
}

// The slash before app_and_stream is added here, so callers pass it without one, as in live/cam.
std::string loopback_url(std::uint16_t port, const std::string& app_and_stream) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/" + app_and_stream;
}

}  // namespace

// The wait is two seconds longer than the limit, so that timeout acts first: 20 s gives a wait of
// 22000 ms.
ProcessResult run_bounded(const QString& program, const QStringList& args, int timeout_s) {
  BoundedProcess p(program, args, timeout_s);
  return p.finish(timeout_s * 1000 + 2000);
}

std::set<std::string> stream_codecs(const std::string& url) {
  // rw_timeout counts microseconds, so a stalled read gives up after 5 s, well inside the 20 s for
  // the whole run.
  const auto r = run_bounded("ffprobe",
                             {"-v", "error", "-rw_timeout", "5000000", "-show_entries",
                              "stream=codec_name", "-of", "json", QString::fromStdString(url)},
                             20);
  std::set<std::string> out;
  // With exceptions turned off, text that is not JSON, such as the empty output of a failed run,
  // comes back as discarded and gives the empty set.
  const auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return out;
  // Two streams with the same codec leave one entry in the set; a stream without a codec name
  // counts as "?".
  for (const auto& s : j.value("streams", nlohmann::json::array()))
    out.insert(s.value("codec_name", "?"));
  return out;
}

BoundedProcess::BoundedProcess(const QString& program, const QStringList& args, int timeout_s)
    : process_(std::make_unique<QProcess>()) {
  process_->start("timeout", bounded(program, args, timeout_s));
}

BoundedProcess::~BoundedProcess() {
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(2000);
  }
}

bool BoundedProcess::running() const { return process_->state() != QProcess::NotRunning; }

ProcessResult BoundedProcess::finish(int wait_ms) {
  ProcessResult r;
  wait_until([&] { return process_->state() == QProcess::NotRunning; }, wait_ms);
  if (process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(2000);
  } else if (process_->exitStatus() == QProcess::NormalExit) {
    // Taken from a normal exit only; an end by signal keeps the default of -1.
    r.exit_code = process_->exitCode();
  }
  // Reading drains the buffers, so a second finish() would return empty texts.
  r.out = process_->readAllStandardOutput().toStdString();
  r.err = process_->readAllStandardError().toStdString();
  return r;
}

Nginx::Nginx(const std::string& dir, const std::string& live_directives,
             const std::vector<std::string>& more_applications)
    : dir_(dir), process_(std::make_unique<QProcess>()) {
  // record_dir() lies inside dir_, so this creates dir_ too, which has to exist before nginx.conf
  // is written there.
  QDir().mkpath(QString::fromStdString(record_dir()));
  // The worker may run as another user; it writes the recordings.
  QFile::setPermissions(QString::fromStdString(record_dir()),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::WriteOther |
                            QFileDevice::ExeOther);
  port_ = free_loopback_port();
  const std::string conf = dir_ + "/nginx.conf";
  QFile f(QString::fromStdString(conf));
  // Returning here leaves started_ false and the process unstarted, which stop_with() in the
  // destructor accepts.
  if (!f.open(QIODevice::WriteOnly)) return;
  std::string more;
  for (const auto& app : more_applications)
    more += "  application " + app + " { live on; idle_streams off; }\n";
  // With daemon off nginx stays the child of timeout; if it detached, the wrapper would exit and
  // start_listening() would report failure. live_directives is inserted as it stands, so it must
  // bring its own semicolons.
  const std::string text =
      "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
      "daemon off;\nmaster_process off;\n"
      "pid " +
      dir_ +
      "/nginx.pid;\n"
      "events { worker_connections 64; }\n"
      // Its own access log: the built-in path is the system's, writable by root only.
      "rtmp { access_log " +
      dir_ +
      "/access.log;\n"
      "server { listen 127.0.0.1:" +
      std::to_string(port_) +
      ";\n"
      "  application live { live on; " +
      live_directives +
      " }\n"
      "  application rec { live on; idle_streams off; record all; record_path " +
      record_dir() + "; }\n" + more + "} }\n";
  f.write(text.data(), static_cast<qint64>(text.size()));
  // Closing flushes the buffered text, so nginx finds the whole configuration when it starts next.
  f.close();
  started_ = start_listening(
      *process_, "nginx",
      {"-p", QString::fromStdString(dir_), "-e", QString::fromStdString(dir_ + "/error.log"), "-c",
       QString::fromStdString(conf)},
      port_, 5000);
}

Nginx::~Nginx() { stop_with(*process_, SIGQUIT); }

std::string Nginx::url(const std::string& app_and_stream) const {
  return loopback_url(port_, app_and_stream);
}

std::string Nginx::error_log() const {
  QFile f(QString::fromStdString(dir_ + "/error.log"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

NodeMediaServer::NodeMediaServer(const std::string& module_dir, const std::string& launcher)
    : process_(std::make_unique<QProcess>()) {
  if (!installed(module_dir)) return;
  port_ = static_cast<std::uint16_t>(free_loopback_port());
  // Set before the start so that the error output lands in the standard output, the one channel
  // log() reads.
  process_->setProcessChannelMode(QProcess::MergedChannels);
  started_ = start_listening(*process_, "node",
                             {QString::fromStdString(launcher), QString::fromStdString(module_dir),
                              QString::number(port_)},
                             port_, 10000);
}

NodeMediaServer::~NodeMediaServer() { stop_with(*process_, SIGTERM); }

bool NodeMediaServer::installed(const std::string& module_dir) {
  // The file check comes first, so node is not run at all when the package is missing.
  return QFile::exists(
             QString::fromStdString(module_dir + "/node_modules/node-media-server/package.json")) &&
         run_bounded("node", {"--version"}, 10).exit_code == 0;
}

std::string NodeMediaServer::url(const std::string& app_and_stream) const {
  return loopback_url(port_, app_and_stream);
}

// Each call takes what has arrived since the last one, so a caller that needs the whole log must
// keep the pieces.
std::string NodeMediaServer::log() const { return process_->readAllStandardOutput().toStdString(); }

}  // namespace vexa::test
