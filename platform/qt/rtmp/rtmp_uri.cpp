/*
 * Splits an RTMP address from left to right: the scheme picks the default port, the first slash
 * ends the authority, and the authority yields the host and an optional port. Each failed check
 * returns nothing at once, so a caller gets either a fully filled result or none. The pieces are
 * views into the caller's text until the result takes its own copies.
 */
#include "platform/qt/rtmp/rtmp_uri.hpp"

#include <cctype>

namespace vexa::platform::qt {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A colon passes because bracketed IPv6 hosts contain it, and bytes from 0x80 up let UTF-8 names
// through. Spaces, '@' and '%' fail.
bool host_char_ok(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == ':' || u >= 0x80;
}

}  // namespace

std::optional<RtmpUri> parse_rtmp_uri(std::string_view uri) {
  RtmpUri out;
  const auto sep = uri.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const auto scheme = uri.substr(0, sep);
  if (iequals(scheme, "rtmp")) {
    out.scheme = RtmpScheme::rtmp;
    out.port = 1935;
  } else if (iequals(scheme, "rtmpt")) {
    out.scheme = RtmpScheme::rtmpt;
    out.port = 80;
  } else if (iequals(scheme, "rtmpe")) {
    out.scheme = RtmpScheme::rtmpe;
    out.port = 1935;
  } else if (iequals(scheme, "rtmps")) {
    out.scheme = RtmpScheme::rtmps;
    out.port = 443;
  } else {
    return std::nullopt;
  }
  auto rest = uri.substr(sep + 3);
  const auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  out.app = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1));

  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // "[::1]:1936" gives close 4, host "::1" and port "1936".
    host = authority.substr(1, close - 1);
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    const auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    // The last colon was taken as the port's, so one still in the host means IPv6 without
    // brackets: "::1" leaves host ":" and is refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (!host_char_ok(c)) return std::nullopt;
  if (!port.empty()) {
    // At most five digits keep value within 99999, so it cannot overflow before the range check.
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  out.host = std::string(host);
  out.tc_url = std::string(uri);
  return out;
}

}  // namespace vexa::platform::qt
