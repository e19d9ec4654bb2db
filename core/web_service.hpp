#pragma once
// The requests the client makes of the account's web service and of the update host, in their
// fixed forms. Callers pass the text of the login window's server_url as typed.

#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace vexa {

// How an address typed without a scheme is reached: HTTP, or HTTPS with the encrypted option.
enum class WebScheme { http = 1, https };
inline WebScheme web_scheme(bool secure) { return secure ? WebScheme::https : WebScheme::http; }

// The service's base address: "http://" (or "https://") + the address, but an address typed
// with its own "http://" or "https://" keeps it.
std::string web_base(std::string_view server_url, WebScheme scheme = WebScheme::http);
// The update host's base address (always HTTPS).
std::string update_base(std::string_view update_host);

platform::HttpRequest sign_in_request(std::string_view server_url, std::string_view user,
                                      std::string_view password,
                                      WebScheme scheme = WebScheme::http);
// The requests after the sign-in carry the account key: they follow the sign-in's scheme.
platform::HttpRequest rights_request(std::string_view server_url, std::string_view apikey,
                                     std::string_view user, WebScheme scheme = WebScheme::http);
platform::HttpRequest transcoder_address_request(std::string_view server_url,
                                                 std::string_view apikey,
                                                 WebScheme scheme = WebScheme::http);
platform::HttpRequest version_request(std::string_view update_host);
std::string update_package_url(std::string_view update_host);

// Share links: the page address followed by the Base64 of the parameter text, over the scheme
// the sign-in used.
std::string viewer_link(std::string_view server_url, std::string_view parameters,
                        WebScheme scheme = WebScheme::http);
std::string remote_assist_link(std::string_view server_url, std::string_view parameters,
                               WebScheme scheme = WebScheme::http);

}  // namespace vexa
