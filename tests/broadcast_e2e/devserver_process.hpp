#pragma once
// The devserver as a child process for end-to-end tests, on a loopback address of its own
// (127.x.y.z, so runs in parallel never meet): media port 1935 there (the port the transcoder
// pulls from), a free second media port and the web service on a free port. Killed when
// destroyed; restart() brings it back on the same ports.

#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::test {

struct DevserverTitle {
  std::string l_title;
  std::string s_name;
  bool mp4 = false;
  // What a third-party publisher gives ("?key=..."); empty: one the devserver makes for the run.
  std::string stream_key = {};
};

class DevserverProcess {
 public:
  // program empty: not built (started() is then false).
  DevserverProcess(std::string program, std::string dir);
  ~DevserverProcess();

  // The account "field" / "pass-word" with these titles on application "live_receiver".
  bool start(const std::vector<DevserverTitle>& titles);
  // Media ports other than 1935 and a free one (before start), e.g. to put a relay on 1935.
  void set_rtmp_ports(std::vector<std::uint16_t> ports) { rtmp_ports_ = std::move(ports); }
  const std::vector<std::uint16_t>& rtmp_ports() const { return rtmp_ports_; }
  // The media host the sign-in reply names (before start): another server's, e.g. nginx-rtmp,
  // so the reply names the plain application.
  void set_media_host(std::string host) { media_host_ = std::move(host); }
  /// What players outside the client give to play from the devserver ("?key=...").
  static std::string monitor_key() { return "vexaMonitorKey000001"; }
  // Whether the account has the remote-assist rights (before start; it has by default).
  void set_remote_assist(bool allowed) { remote_assist_ = allowed; }
  // The media ports as the client's --rtmp-ports takes them: "A,B".
  QString rtmp_ports_option() const;
  // Upstream servers every published stream is handed on to (media.relay_to), before start.
  void set_relay_to(std::vector<std::string> urls) { relay_to_ = std::move(urls); }
  void kill();
  bool restart();
  bool started() const { return process_ && process_->state() == QProcess::Running; }

  const std::string& address() const { return address_; }  // the media host: "127.x.y.z"
  std::string web_address() const { return address_ + ":" + std::to_string(web_port_); }
  std::string user() const { return "field"; }
  std::string password() const { return "pass-word"; }
  std::string log() const;

 private:
  bool launch();

  std::string program_;
  std::string dir_;
  std::string address_;
  std::uint16_t web_port_ = 0;
  std::vector<std::uint16_t> rtmp_ports_;  // empty until start(): 1935 and a free one
  std::vector<std::string> relay_to_;
  std::string media_host_;
  bool remote_assist_ = true;
  std::unique_ptr<QProcess> process_;
};

// Runs the event loop until pred() holds, at most timeout_ms; returns pred().
bool wait_for(const std::function<bool()>& pred, int timeout_ms);

}  // namespace vexa::test
