// The client's options and installation file for the server link: the two media ports, the
// automatic connect and the launch link.
#include <gtest/gtest.h>

#include "app/installation.hpp"
#include "app/options.hpp"

namespace vexa::app {
namespace {

TEST(LinkOptions, PortsConnectAndLink) {
  auto r = parse_options({"--rtmp-ports", "19350,8080", "--connect", "--link", "vexaencoder://&tokench=2"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->rtmp_ports, (std::array<int, 2>{19350, 8080}));
  EXPECT_TRUE(r.options->connect);
  EXPECT_EQ(r.options->link, "vexaencoder://&tokench=2");
  EXPECT_TRUE(r.options->arguments.empty());

  auto defaults = parse_options({});
  ASSERT_TRUE(defaults.options);
  EXPECT_FALSE(defaults.options->rtmp_ports);
  EXPECT_FALSE(defaults.options->connect);
}

TEST(LinkOptions, PortPairsAreTwoPortNumbers) {
  EXPECT_EQ(parse_port_pair("1935,80"), (std::array<int, 2>{1935, 80}));
  EXPECT_EQ(parse_port_pair("1,65535"), (std::array<int, 2>{1, 65535}));
  for (const char* bad : {"", "1935", "1935,", ",80", "1935,80,443", "0,80", "1935,65536", "19 35,80", "a,b",
                          "1935;80", "-1,80", "1935,80 "}) {
    EXPECT_FALSE(parse_port_pair(bad)) << bad;
    EXPECT_FALSE(parse_options({"--rtmp-ports", bad}).options) << bad;
  }
}

TEST(Installation, TheFileSetsThePortsAndAnythingUnusableKeepsTheDefaults) {
  struct Case {
    const char* text;
    std::array<int, 2> ports;
    bool error;
  };
  const Case cases[] = {
      {R"({"rtmp_ports": [19350, 8080]})", {19350, 8080}, false},
      {R"({})", {1935, 80}, false},
      {R"({"other": true})", {1935, 80}, false},
      {R"({"rtmp_ports": [19350]})", {1935, 80}, true},
      {R"({"rtmp_ports": [19350, 70000]})", {1935, 80}, true},
      {R"({"rtmp_ports": ["19350", "8080"]})", {1935, 80}, true},
      {R"({"rtmp_ports": [19350.5, 8080]})", {1935, 80}, true},
      {R"([1, 2])", {1935, 80}, true},
      {"not json", {1935, 80}, true},
  };
  for (const auto& c : cases) {
    const auto read = parse_installation(c.text);
    EXPECT_EQ(read.installation.rtmp_ports, c.ports) << c.text;
    EXPECT_EQ(!read.error.empty(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vexa::app
