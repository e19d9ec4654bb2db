/*
 * Runs the devserver as a child process on a loopback address and ports picked at run time, and
 * provides the event-loop wait that tests poll with. start() writes config.json and hands over to
 * launch(), which waits until the ports accept. kill() drops only the process, so restart()
 * launches again from the same file.
 */
#include "tests/broadcast_e2e/devserver_process.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.hpp"

namespace vexa::test {

namespace {

// Makes a real TCP connection, waiting at most 200 ms, and drops it on return, so the devserver
// sees brief connections that send nothing.
bool accepts(const std::string& address, std::uint16_t port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress(QString::fromStdString(address)), port);
  return socket.waitForConnected(200);
}

}  // namespace

bool wait_for(const std::function<bool()>& pred, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    // A last check after the deadline catches a condition that the events just processed made
    // true.
    if (t.elapsed() > timeout_ms) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::usleep(500);
  }
  return true;
}

DevserverProcess::DevserverProcess(std::string program, std::string dir)
    : program_(std::move(program)), dir_(std::move(dir)) {}

DevserverProcess::~DevserverProcess() { kill(); }

bool DevserverProcess::start(const std::vector<DevserverTitle>& titles) {
  if (program_.empty()) return false;
  // A loopback address of its own: port 1935 there is the one the transcoder pulls from.
  std::random_device seed;
  std::uniform_int_distribution<int> part(2, 250);
  const bool free_second_port = rtmp_ports_.empty();
  for (int attempt = 0; attempt < 20 && web_port_ == 0; ++attempt) {
    address_ = "127." + std::to_string(part(seed)) + "." + std::to_string(part(seed)) + "." +
               std::to_string(part(seed));
    // Something already listens on 1935 here, so another address is tried.
    if (accepts(address_, 1935)) continue;
    const QHostAddress host(QString::fromStdString(address_));
    QTcpServer web, media;
    // Both listeners are open at once, so the two ports the system picks differ; the end of the
    // iteration releases them for the child. Ports given through set_rtmp_ports() are kept as they
    // are.
    if (!web.listen(host, 0) || (free_second_port && !media.listen(host, 0))) continue;
    web_port_ = web.serverPort();
    if (free_second_port) rtmp_ports_ = {1935, media.serverPort()};
  }
  if (web_port_ == 0) return false;

  nlohmann::json title_list = nlohmann::json::array();
  for (const auto& t : titles) {
    title_list.push_back({{"l_title", t.l_title}, {"s_name", t.s_name}, {"is_live_mp4", t.mp4}});
    if (!t.stream_key.empty()) title_list.back()["stream_key"] = t.stream_key;
  }
  const nlohmann::json config = {
      {"listen", {{"bind", address_}, {"web_port", web_port_}, {"rtmp_ports", rtmp_ports_}}},
      // The monitor key the client is installed with.
      {"media",
       {{"monitor_key", monitor_key()},
        {"host", media_host_},
        {"sign_in_sessions", media_host_.empty()},
        {"applications", {{{"publish", "live_receiver"}}}},
        {"relay_to", relay_to_}}},
      {"accounts",
       {{{"user", user()},
         {"password", password()},
         {"account_key", "KEY123"},
         {"remote_assist", remote_assist_},
         {"titles", title_list}}}}};
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child reads it.
  std::ofstream(dir_ + "/config.json") << config.dump(2);
  return launch();
}

bool DevserverProcess::launch() {
  process_ = std::make_unique<QProcess>();
  // Appending keeps the log across restarts, so a size taken from log() stays valid as an offset.
  process_->setStandardOutputFile(QString::fromStdString(dir_ + "/devserver.log"),
                                  QIODevice::Append);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->start(QString::fromStdString(program_),
                  {"--config", QString::fromStdString(dir_ + "/config.json")});
  if (!process_->waitForStarted(5000)) return false;
  return wait_for(
      [this] {
        return accepts(address_, web_port_) &&
               std::all_of(rtmp_ports_.begin(), rtmp_ports_.end(),
                           [&](std::uint16_t p) { return accepts(address_, p); });
      },
      10000);
}

QString DevserverProcess::rtmp_ports_option() const {
  QStringList ports;
  for (const auto port : rtmp_ports_) ports << QString::number(port);
  return ports.join(',');
}

void DevserverProcess::kill() {
  if (!process_) return;
  process_->kill();
  // Waits for the exit so that restart() can bind the same ports again.
  process_->waitForFinished(5000);
  process_.reset();
}

bool DevserverProcess::restart() {
  kill();
  return launch();
}

std::string DevserverProcess::log() const { return read_text_file(dir_ + "/devserver.log"); }

}  // namespace vexa::test
