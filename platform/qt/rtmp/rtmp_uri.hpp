#pragma once
// RTMP URIs: "rtmp://host[:port]/app[/instance][?query]", also rtmpt, rtmpe and rtmps (RTMP in
// TLS, port 443 unless given); IPv6 hosts in brackets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexa::platform::qt {

enum class RtmpScheme { rtmp = 1, rtmpt, rtmpe, rtmps };

struct RtmpUri {
  RtmpScheme scheme = RtmpScheme::rtmp;
  std::string host;  // without brackets
  std::uint16_t port = 1935;
  std::string app;     // the path after the first '/', query included ("live", "vod/x?k=v")
  std::string tc_url;  // the URI as given
};

// Nothing for a URI this client cannot connect to (unknown scheme, no host, bad port).
std::optional<RtmpUri> parse_rtmp_uri(std::string_view uri);

}  // namespace vexa::platform::qt
