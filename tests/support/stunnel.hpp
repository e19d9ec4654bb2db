#pragma once
// stunnel (a Debian package, nobody here wrote it) as a TLS front on a free loopback port: it
// decrypts with the certificate and key it is given and forwards the plain bytes upstream.

#include <filesystem>
#include <string>

#include "tests/support/child_process.hpp"

namespace vexa::test {

class Stunnel {
 public:
  Stunnel(const std::filesystem::path& dir, const std::string& name, const std::string& cert,
          const std::string& key, int upstream_port);
  ~Stunnel() { process_.kill_now(); }
  // False when stunnel is missing or does not listen within 10 s.
  bool start();
  int port() const { return port_; }
  std::string log() const { return read_text_file(log_path_.string()); }

 private:
  std::filesystem::path conf_path_, log_path_;
  int port_ = 0;
  ChildProcess process_;
};

}  // namespace vexa::test
