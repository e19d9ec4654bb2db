/*
 * Runs the devserver as a child process for one test and reads its event log back. SetUp makes the
 * private folder that everything else is written to, so it has to come first. start_devserver then
 * writes the configuration there, starts the process and polls until each port accepts a
 * connection. The log readers work on the file in that folder, so they can be used while the
 * server runs and after it was killed.
 */
#include "tests/link_integration/devserver_fixture.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vexa::test {

namespace fs = std::filesystem;

void DevserverFixture::SetUp() {
  ASSERT_TRUE(fs::exists(VEXA_DEVSERVER)) << VEXA_DEVSERVER << " is not built";
  std::string tmpl = (fs::temp_directory_path() / "vexa-link-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  dir = tmpl;
}

void DevserverFixture::TearDown() {
  devserver.kill_now();
  // The process is stopped before its folder goes. After a failure the folder is kept, so the logs
  // can be read.
  if (!dir.empty() && !HasFailure()) fs::remove_all(dir);
}

bool DevserverFixture::start_devserver(const std::vector<int>& rtmp_ports,
                                       const std::vector<std::pair<std::string, int>>& more_ports) {
  web_port = free_loopback_port();
  // Builds the rest of the "listen" object from inside the open array. Ports 5001 and 5002 with
  // {"tls", 5003} give: 5001, 5002], "tls": 5003
  std::string ports;
  for (int p : rtmp_ports) ports += (ports.empty() ? "" : ", ") + std::to_string(p);
  ports += "]";
  for (const auto& [name, port] : more_ports)
    ports += ", \"" + name + "\": " + std::to_string(port);
  const std::string config = R"({
    "listen": {"bind": "127.0.0.1", "web_port": )" +
                             std::to_string(web_port) + R"(, "rtmp_ports": [)" + ports + R"(},
    "media": {"monitor_key": "ABCDEFGHIJ0123456789", "applications": [{"publish": "live_receiver"}]},
    "accounts": [{"user": ")" +
                             std::string(kUser) + R"(", "password": ")" + kPassword +
                             R"(", "account_key": "KEY123",
                  "titles": [{"l_title": "朝の会議", "s_name": "morning"}]}]
  })";
  std::ofstream(dir / "config.json") << config;
  if (!devserver.start({VEXA_DEVSERVER, "--config", (dir / "config.json").string()},
                       (dir / "devserver.log").string())) {
    ADD_FAILURE() << "cannot start " << VEXA_DEVSERVER;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // One round must find every port open; a single refusal starts a new round after 20 ms.
    bool all = port_accepts(web_port);
    for (int p : rtmp_ports) all = all && port_accepts(p);
    for (const auto& [name, port] : more_ports) all = all && port_accepts(port);
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the devserver did not listen; see " << (dir / "devserver.log");
  return false;
}

std::string DevserverFixture::devserver_log() const {
  return read_text_file((dir / "devserver.log").string());
}

std::vector<std::string> DevserverFixture::log_lines(const std::string& kind) const {
  std::vector<std::string> out;
  std::istringstream in(devserver_log());
  const std::string prefix = kind + ": ";
  for (std::string line; std::getline(in, line);) {
    // A match at position 0 means the line starts with the kind.
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

}  // namespace vexa::test
