#pragma once
// The viewer link's page and what it loads, all under the link's own path: the page (Japanese,
// the title, the security choice, the expiry; no account key, password or monitor key), its
// script, the players, and the media that only a valid viewer token opens: the on-air status,
// HTTP-FLV for MSE and HLS for Safari. A forged, altered or expired token gets 403.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/config/config.hpp"
#include "devserver/http/http_parser.hpp"
#include "devserver/http/http_response.hpp"
#include "devserver/viewer/viewer_hub.hpp"
#include "devserver/viewer/viewer_token.hpp"

namespace devserver {

namespace paths {
inline constexpr std::string_view viewer_base = "/_vexa_standard/tools/flvplay/";
}

class ViewerWeb {
 public:
  using Clock = std::function<std::int64_t()>;  ///< Unix seconds

  /// `hub` may be null (no media: the page still tells so); `players_dir` holds the npm
  /// packages (node_modules).
  ViewerWeb(const Config& config, viewer::ViewerHub* hub, std::string players_dir, Clock clock);

  /// Whether the path is one of the viewer's (the page's own paths excluded).
  static bool is_media_path(std::string_view path);

  /// The page for a viewer link's "p" value.
  http::Response page(std::string_view p) const;
  /// Everything else under the link's path.
  http::Response handle(const http::Request& request) const;

 private:
  struct Grant {
    const Account* account = nullptr;
    const Title* title = nullptr;
    viewer::ViewerHub::Key key;
    std::int64_t expiry_s = 0;
  };
  /// The grant of the request's "t", or the status to refuse it with.
  std::optional<Grant> grant_of(const http::Request& request, int& refusal) const;
  http::Response status(const Grant& g) const;
  http::Response flv(const Grant& g) const;
  http::Response playlist(const Grant& g, const std::string& token) const;
  http::Response segment(const Grant& g, std::string_view name) const;

  const Config& config_;
  ViewerTokenKey token_key_;
  viewer::ViewerHub* hub_;
  std::string players_dir_;
  Clock clock_;
};

}  // namespace devserver
