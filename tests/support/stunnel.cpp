/*
 * Runs stunnel as a child process: the constructor picks the port and writes the configuration,
 * then start() finds the program, launches it and waits for the port to accept.
 */
#include "tests/support/stunnel.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

namespace vexa::test {
namespace {

// The program's path as the shell would find it; empty when it is not installed.
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  // "/usr/bin:/bin" yields 0 to 8, then 9 to 13, and ends at start 14. With <= an empty last entry
  // is tried too, as the current directory.
  for (std::size_t start = 0; start <= dirs.size();) {
    const auto end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

}  // namespace

Stunnel::Stunnel(const std::filesystem::path& dir, const std::string& name, const std::string& cert,
                 const std::string& key, int upstream_port)
    : conf_path_(dir / (name + "-stunnel.conf")),
      log_path_(dir / (name + "-stunnel.log")),
      port_(free_loopback_port()) {
  // The temporary stream closes with this statement, so the file is complete before start().
  // Foreground mode keeps stunnel in the child process that the destructor kills.
  std::ofstream(conf_path_) << "foreground = yes\npid =\ndebug = 5\n"
                            << "[" << name << "]\naccept = 127.0.0.1:" << port_
                            << "\nconnect = 127.0.0.1:" << upstream_port << "\ncert = " << cert
                            << "\nkey = " << key << "\n";
}

bool Stunnel::start() {
  const std::string program = on_path("stunnel4");
  if (program.empty() || !process_.start({program, conf_path_.string()}, log_path_.string()))
    return false;
  // A launched process may not be listening yet, hence the wait.
  return wait_until([this] { return port_accepts(port_); }, std::chrono::seconds(10));
}

}  // namespace vexa::test
