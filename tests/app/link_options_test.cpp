// The client's options and installation file for the server link: the two media ports, the
// automatic connect and the launch link.
#include <gtest/gtest.h>

#include <string>

#include "app/installation.hpp"
#include "app/options.hpp"

namespace vexa::app {
namespace {

// Walks one full command line and then an empty one, so that both a given and a missing option are
// pinned down.
TEST(LinkOptions, PortsConnectAndLink) {
  // The link starts with a scheme and holds "&" and "=", yet it has to be taken whole as the value
  // of --link.
  auto r = parse_options(
      {"--rtmp-ports", "19350,8080", "--connect", "--link", "vexaencoder://&tokench=2"});
  // Asserted, not expected: the lines below dereference options, which holds nothing when parsing
  // failed.
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->rtmp_ports, (std::array<int, 2>{19350, 8080}));
  EXPECT_TRUE(r.options->connect);
  EXPECT_EQ(r.options->link, "vexaencoder://&tokench=2");
  // Every word was used up by an option; a link left over here would mean that --link did not take
  // its value.
  EXPECT_TRUE(r.options->arguments.empty());

  // Options that are not given stay unset instead of carrying a default pair, so a caller can tell
  // "not given" from a pair that equals the default.
  auto defaults = parse_options({});
  ASSERT_TRUE(defaults.options);
  EXPECT_FALSE(defaults.options->rtmp_ports);
  EXPECT_FALSE(defaults.options->connect);
}

TEST(LinkOptions, PortPairsAreTwoPortNumbers) {
  // The order in the text is the order in the array. The next pair holds both ends of the valid
  // range, 1 and 65535.
  EXPECT_EQ(parse_port_pair("1935,80"), (std::array<int, 2>{1935, 80}));
  EXPECT_EQ(parse_port_pair("1,65535"), (std::array<int, 2>{1, 65535}));
  // Each entry breaks one rule: a missing half, a third number, 0 or 65536 just outside the range,
  // a space inside or at the end, letters, another separator, a sign.
  for (const char* bad : {"", "1935", "1935,", ",80", "1935,80,443", "0,80", "1935,65536",
                          "19 35,80", "a,b", "1935;80", "-1,80", "1935,80 "}) {
    EXPECT_FALSE(parse_port_pair(bad)) << bad;
    // The same text on the command line fails the whole parse, so a mistyped pair cannot pass as
    // "not given".
    EXPECT_FALSE(parse_options({"--rtmp-ports", bad}).options) << bad;
  }
}

TEST(LinkOptions, TheRtmpsPortIsOnePortNumber) {
  auto r = parse_options({"--rtmps-port", "8443"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->rtmps_port, 8443);
  EXPECT_FALSE(parse_options({}).options->rtmps_port);
  // The limits are those of the pair's ports, but a pair such as "443,80" is refused here, as is a
  // trailing space.
  for (const char* bad : {"", "0", "65536", "443,80", "x", "443 "})
    EXPECT_FALSE(parse_options({"--rtmps-port", bad}).options) << bad;
}

// Unlike the command line, the installation file always gives a usable result: a refused value
// leaves its default in place and the problem is reported beside it in error.
TEST(Installation, TheRtmpsPortAndTheCaFile) {
  struct Case {
    const char* text;
    int rtmps_port;
    const char* ca_file;
    bool error;
  };
  // A port must be a JSON number: "443" in quotes is an error even though it names the default
  // port.
  const Case cases[] = {
      {R"({})", 443, "", false},
      {R"({"rtmps_port": 8443, "ca_file": "/etc/vexa/ca.pem"})", 8443, "/etc/vexa/ca.pem", false},
      {R"({"rtmps_port": 0})", 443, "", true},
      {R"({"rtmps_port": "443"})", 443, "", true},
      {R"({"ca_file": ""})", 443, "", true},
      {R"({"ca_file": 7})", 443, "", true},
  };
  for (const auto& c : cases) {
    const auto read = parse_installation(c.text);
    EXPECT_EQ(read.installation.rtmps_port, c.rtmps_port) << c.text;
    EXPECT_EQ(read.installation.ca_file, c.ca_file) << c.text;
    // The error is what tells a refused setting from one that was left out, since the value is the
    // same default in both cases.
    EXPECT_EQ(!read.error.empty(), c.error) << c.text << ": " << read.error;
  }
}

// The pair is taken as a whole or not at all: [19350, 70000] yields {1935, 80}, not 19350 beside a
// default second port.
TEST(Installation, TheFileSetsThePortsAndAnythingUnusableKeepsTheDefaults) {
  struct Case {
    const char* text;
    std::array<int, 2> ports;
    bool error;
  };
  // A setting the parser does not know ("other") is no error. Too few ports, a port out of range,
  // strings, a fraction, a root that is no object and text that is no JSON are errors.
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

TEST(Installation, TheMonitorKeyIsTwentyLettersAndDigitsElseTheDefault) {
  // Read from a default-constructed Installation, so the test keeps holding if the built-in key
  // changes.
  const std::string fallback = Installation{}.monitor_key;
  struct Case {
    const char* text;
    std::string key;
    bool error;
  };
  // The refused keys fail one rule each: the first has 19 characters, the second has 20 but ends
  // in "&", and the third has 20 digits but is a JSON number instead of a string.
  const Case cases[] = {
      {R"({"monitor_key": "ABCDEFGHIJ0123456789"})", "ABCDEFGHIJ0123456789", false},
      {R"({"rtmp_ports": [19350, 8080]})", fallback, false},
      {R"({"monitor_key": "ABCDEFGHIJ012345678"})", fallback, true},
      {R"({"monitor_key": "ABCDEFGHIJ012345678&"})", fallback, true},
      {R"({"monitor_key": 12345678901234567890})", fallback, true},
  };
  for (const auto& c : cases) {
    const auto read = parse_installation(c.text);
    EXPECT_EQ(read.installation.monitor_key, c.key) << c.text;
    EXPECT_EQ(!read.error.empty(), c.error) << c.text;
  }
}

// The map settings go into the map view's address: a value that could add a path, a query or
// credentials to it is refused and the default kept.
TEST(Installation, MapSettingsAreTakenOnlyInTheirSafeForms) {
  const Installation defaults;
  // The two refused keys are built from this one: substr(1) leaves 38 characters, which is too
  // short, and adding "&" brings it back to 39 with a character that is not allowed.
  const std::string key = "ABCDEFGHIJ-klmnopqrst_0123456789abcdefg";  // 39
  // The text is a std::string here because some cases are put together from pieces at run time.
  struct Case {
    std::string text;
    std::string address;
    std::string key;
    bool synthetic;
    bool error;
  };
  // Accepted addresses are a bare host with a port, or http with a loopback host, in IPv4 or
  // bracketed IPv6 form. Each refused case spoils one setting and expects the defaults for it and
  // for the settings it leaves out.
  const Case cases[] = {
      {"{}", defaults.map_service_address, defaults.map_image_key, false, false},
      {R"({"map_service_address": "maps.example:8443", "map_image_key": ")" + key +
           R"(", "synthetic_position": true})",
       "maps.example:8443", key, true, false},
      {R"({"map_service_address": "http://127.0.0.1:8080"})", "http://127.0.0.1:8080",
       defaults.map_image_key, false, false},
      {R"({"map_service_address": "http://[::1]:8080"})", "http://[::1]:8080",
       defaults.map_image_key, false, false},
      {R"({"map_service_address": "maps.example/x?key=1#"})", defaults.map_service_address,
       defaults.map_image_key, false, true},
      {R"({"map_service_address": "user@maps.example"})", defaults.map_service_address,
       defaults.map_image_key, false, true},
      {R"({"map_service_address": "file://maps"})", defaults.map_service_address,
       defaults.map_image_key, false, true},
      {R"({"map_service_address": ""})", defaults.map_service_address, defaults.map_image_key,
       false, true},
      {R"({"map_image_key": ")" + key.substr(1) + R"("})", defaults.map_service_address,
       defaults.map_image_key, false, true},
      {R"({"map_image_key": ")" + key.substr(1) + R"(&"})", defaults.map_service_address,
       defaults.map_image_key, false, true},
      {R"({"synthetic_position": "yes"})", defaults.map_service_address, defaults.map_image_key,
       false, true},
  };
  // All three settings are compared in every case, so a value that spills into a neighbouring
  // setting shows up as well.
  for (const auto& c : cases) {
    const auto read = parse_installation(c.text);
    EXPECT_EQ(read.installation.map_service_address, c.address) << c.text;
    EXPECT_EQ(read.installation.map_image_key, c.key) << c.text;
    EXPECT_EQ(read.installation.synthetic_position, c.synthetic) << c.text;
    EXPECT_EQ(!read.error.empty(), c.error) << c.text << ": " << read.error;
  }
}

TEST(Installation, TheRecordingFolderIsAPathOrNothing) {
  struct Case {
    const char* text;
    std::string folder;
    bool error;
  };
  // The accepted folder has a non-ASCII name and must come back unchanged. A value of another
  // type, such as true, is reported and leaves the default.
  const Case cases[] = {
      {"{}", "", false},
      {R"({"local_recording": "/srv/録画"})", "/srv/録画", false},
      {R"({"local_recording": ""})", "", true},
      {R"({"local_recording": true})", "", true},
  };
  for (const auto& c : cases) {
    const auto read = parse_installation(c.text);
    EXPECT_EQ(read.installation.local_recording, c.folder) << c.text;
    EXPECT_EQ(!read.error.empty(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vexa::app
