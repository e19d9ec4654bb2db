/*
 * Checks parse_rtmp_uri without opening a connection: a table of URIs it must split into parts,
 * then a list of strings it must reject with a result that tests false.
 */
#include "platform/qt/rtmp/rtmp_uri.hpp"

#include <gtest/gtest.h>

namespace {

using vexa::platform::qt::parse_rtmp_uri;
using vexa::platform::qt::RtmpScheme;

// Without a port, rtmp and rtmpe get 1935, rtmpt 80 and rtmps 443. The app runs from the first
// slash after the host to the end, query included.
TEST(RtmpUri, ParsesSchemesPortsAndApps) {
  struct Case {
    const char* uri;
    RtmpScheme scheme;
    const char* host;
    int port;
    const char* app;
  };
  const Case cases[] = {
      {"rtmp://media.example:1935/live", RtmpScheme::rtmp, "media.example", 1935, "live"},
      {"rtmp://media.example/live", RtmpScheme::rtmp, "media.example", 1935, "live"},
      {"rtmpt://media.example/live", RtmpScheme::rtmpt, "media.example", 80, "live"},
      {"rtmpe://media.example/live", RtmpScheme::rtmpe, "media.example", 1935, "live"},
      {"RTMPE://127.0.0.1:80/app_receiver/x?k=v", RtmpScheme::rtmpe, "127.0.0.1", 80,
       "app_receiver/x?k=v"},
      {"rtmps://media.example/live", RtmpScheme::rtmps, "media.example", 443, "live"},
      {"RTMPS://127.0.0.1:8443/live", RtmpScheme::rtmps, "127.0.0.1", 8443, "live"},
      {"rtmp://[::1]:19350/live", RtmpScheme::rtmp, "::1", 19350, "live"},
      {"rtmp://[::1]/live", RtmpScheme::rtmp, "::1", 1935, "live"},
      {"rtmp://host", RtmpScheme::rtmp, "host", 1935, ""},
  };
  for (const auto& c : cases) {
    auto u = parse_rtmp_uri(c.uri);
    // Stops the test here, because the checks below dereference u.
    ASSERT_TRUE(u) << c.uri;
    EXPECT_EQ(u->scheme, c.scheme) << c.uri;
    EXPECT_EQ(u->host, c.host) << c.uri;
    EXPECT_EQ(u->port, c.port) << c.uri;
    EXPECT_EQ(u->app, c.app) << c.uri;
    // The input comes back verbatim: an upper-case RTMPE stays so and no default port is added.
    EXPECT_EQ(u->tc_url, c.uri);
  }
}

TEST(RtmpUri, RefusesWhatCannotBeConnectedTo) {
  // Ports 0 and 65536 sit just outside the valid range; an IPv6 host needs both brackets.
  for (const char* uri :
       {"", "http://h/live", "rtmp:/h/live", "rtmp:///live", "rtmp://h:/live", "rtmp://h:0/live",
        "rtmp://h:65536/live", "rtmp://h:19x/live", "rtmp://a:b:c/live", "rtmp://[::1/live",
        "rtmp://[::1]x/live", "rtmp://h st/live", "rtmpx://h/live"})
    EXPECT_FALSE(parse_rtmp_uri(uri)) << uri;
}

}  // namespace
