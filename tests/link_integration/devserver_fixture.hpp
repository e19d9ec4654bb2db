#pragma once
// The real devserver on free loopback ports in a private folder, with one account ("alice",
// title "朝の会議" / "morning", remote assistance on) and the publishing application
// "live_receiver"; its event log is read back by the tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"

namespace vexa::test {

inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "secret-pw";

class DevserverFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts it with media listeners on `rtmp_ports` (and `more_ports`, more "listen" members
  // such as TLS ports, each waited for); false (and a failure) when it does not listen.
  bool start_devserver(const std::vector<int>& rtmp_ports,
                       const std::vector<std::pair<std::string, int>>& more_ports = {});
  std::string web_address() const { return "127.0.0.1:" + std::to_string(web_port); }
  std::string devserver_log() const;
  // The log lines of one kind ("connect", "join", "close"), without the kind.
  std::vector<std::string> log_lines(const std::string& kind) const;

  std::filesystem::path dir;
  int web_port = 0;
  ChildProcess devserver;
};

}  // namespace vexa::test
