#pragma once
// The requests the client makes of the account's web service and of the update host, in their
// fixed forms. Callers pass the text of the login window's server_url as typed.

#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace vexa {

// The service's base address: "http://" + the address, but an address typed with its own
// "http://" or "https://" keeps it.
std::string web_base(std::string_view server_url);
// The update host's base address (always HTTPS).
std::string update_base(std::string_view update_host);

platform::HttpRequest sign_in_request(std::string_view server_url, std::string_view user,
                                      std::string_view password);
platform::HttpRequest rights_request(std::string_view server_url, std::string_view apikey,
                                     std::string_view user);
platform::HttpRequest transcoder_address_request(std::string_view server_url,
                                                 std::string_view apikey);
platform::HttpRequest version_request(std::string_view update_host);
std::string update_package_url(std::string_view update_host);

// Share links: the page address followed by the Base64 of the parameter text.
std::string viewer_link(std::string_view server_url, std::string_view parameters);
std::string remote_assist_link(std::string_view server_url, std::string_view parameters);

}  // namespace vexa
