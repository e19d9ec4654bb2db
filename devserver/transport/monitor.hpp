#pragma once
// The media host's HTTP monitor: GET /jp-co-dorn-_media_application_monitor?api_key=KEY
// &action=getApplicationInformation&app=APP, answered with the application's counts and
// limits (9999 = no limit) in one XML "data" element.

#include <functional>
#include <optional>
#include <string_view>

#include "devserver/config/config.hpp"
#include "devserver/http/http_parser.hpp"
#include "devserver/http/http_response.hpp"
#include "devserver/media/media_server.hpp"

namespace devserver {

inline constexpr std::string_view monitor_path = "/jp-co-dorn-_media_application_monitor";

using CountsLookup = std::function<std::optional<media::AppCounts>(std::string_view app)>;

/// 403 for a wrong key, 400 for another action, 404 for an unknown application.
http::Response monitor_response(const http::Request& request, const Config& config,
                                const CountsLookup& counts);

}  // namespace devserver
