/*
 * Builds addresses and request values for the account's web service and the update host; nothing
 * is sent from here. The account requests and share links go through web_base, which settles the
 * scheme, and then append a fixed path. Version and package addresses go through update_base
 * instead, which takes no scheme choice. The functions keep no state, so they can be called in any
 * order.
 */
#include "core/web_service.hpp"

#include <cctype>

#include "core/encoding.hpp"

namespace vexa {
namespace {

// The prefix must be given in lower case, since only the characters of the text are lowered before
// comparing.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Query values keep the unreserved characters of RFC 3986.
constexpr std::string_view query_value_keep = "-._~";

std::string concat(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

platform::HttpRequest get(std::string url) {
  return {platform::HttpRequest::Method::get, std::move(url), {}};
}

}  // namespace

std::string web_base(std::string_view server_url, WebScheme scheme) {
  if (starts_with_ignoring_case(server_url, "http://") ||
      starts_with_ignoring_case(server_url, "https://")) {
    return std::string(server_url);
  }
  return concat(scheme == WebScheme::https ? "https://" : "http://", server_url);
}

std::string update_base(std::string_view update_host) { return concat("https://", update_host); }

platform::HttpRequest sign_in_request(std::string_view server_url, std::string_view user,
                                      std::string_view password, WebScheme scheme) {
  // The user name and password travel as fields of a POST, not as part of the address.
  return {platform::HttpRequest::Method::post,
          web_base(server_url, scheme) + "/_vexa_standard/_api_apps/mobile.php",
          {{"a", "vexa_broadcaster_auth"},
           {"i", std::string(user)},
           {"p", std::string(password)},
           {"m", "encoder"}}};
}

platform::HttpRequest rights_request(std::string_view server_url, std::string_view apikey,
                                     std::string_view user, WebScheme scheme) {
  // The user name is free text, so it is encoded; otherwise an "&" in it would end the value and
  // begin another parameter.
  return get(web_base(server_url, scheme) + "/_vexa_standard/tools/transcoder/getremote.php?a=" +
             std::string(apikey) + "&i=" + percent_encode(user, query_value_keep));
}

platform::HttpRequest transcoder_address_request(std::string_view server_url,
                                                 std::string_view apikey, WebScheme scheme) {
  return get(web_base(server_url, scheme) +
             "/_vexa_standard/tools/transcoder/geturl.php?a=" + std::string(apikey));
}

platform::HttpRequest version_request(std::string_view update_host) {
  return get(update_base(update_host) +
             "/_vexa_standard/tools/transcoder//broadcaster_version_android.php");
}

std::string update_package_url(std::string_view update_host) {
  return update_base(update_host) + "/dorn/broadcaster/vexabroadcaster.apk";
}

std::string viewer_link(std::string_view server_url, std::string_view parameters,
                        WebScheme scheme) {
  return web_base(server_url, scheme) +
         "/_vexa_standard/tools/flvplay/?p=" + base64_encode(parameters);
}

std::string remote_assist_link(std::string_view server_url, std::string_view parameters,
                               WebScheme scheme) {
  return web_base(server_url, scheme) +
         "/_vexa_standard/tools/loupex/?p=" + base64_encode(parameters);
}

}  // namespace vexa
