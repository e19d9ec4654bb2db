#pragma once
// The account provider's web service: sign-in, remote-assist rights, transcoder address and
// page, version, the viewer and remote-assist link pages, and the static map. Pure request
// in, response out; the listener and the transcoder are passed in.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "devserver/config/config.hpp"
#include "devserver/http/http_connection.hpp"
#include "devserver/http/http_parser.hpp"
#include "devserver/http/http_response.hpp"
#include "devserver/media/media_access.hpp"
#include "devserver/web/password_worker.hpp"
#include "devserver/web/sign_in_throttle.hpp"

namespace devserver {

class Transcoder;
class ViewerWeb;

namespace paths {
inline constexpr std::string_view sign_in = "/_vexa_standard/_api_apps/mobile.php";
inline constexpr std::string_view remote_rights = "/_vexa_standard/tools/transcoder/getremote.php";
inline constexpr std::string_view transcoder_address =
    "/_vexa_standard/tools/transcoder/geturl.php";
inline constexpr std::string_view transcoder_page =
    "/_vexa_standard/tools/transcoder/transcoder.php";
inline constexpr std::string_view version =
    "/_vexa_standard/tools/transcoder//broadcaster_version_android.php";
inline constexpr std::string_view viewer_link = "/_vexa_standard/tools/flvplay/";
inline constexpr std::string_view assist_link = "/_vexa_standard/tools/loupex/";
inline constexpr std::string_view static_map = "/maps/api/staticmap";
}  // namespace paths

/// Refusal codes of the sign-in reply.
enum class SignInCode : std::int8_t {
  bad_parameters = -1,
  wrong_credentials = -2,
  expired = -3,
};

class WebService {
 public:
  using Clock = std::function<std::int64_t()>;  ///< Unix seconds

  /// `media_port` gives the port players are told to use (0 when no listener runs).
  WebService(const Config& config, Transcoder* transcoder, Clock clock,
             std::function<int()> media_port);
  /// The viewer link's page and media; without it the page only names the stream.
  void set_viewer(const ViewerWeb* viewer) { viewer_ = viewer; }

  /// Answers now, or for a sign-in once its password is checked (off the event loop).
  void handle(const http::Request& request, const http::ConnectionInfo& info,
              http::Respond respond);

  /// Sign-ins open sessions there; the reply's application then carries the session's
  /// secret. Without it the reply names the configured application alone.
  void use_sessions(media::SignInSessions& sessions) { sessions_ = &sessions; }

  /// Told of each map drawn: the "center" value as the request gave it, and the size.
  std::function<void(std::string_view center, int width, int height)> on_map;

 private:
  http::Response answer(const http::Request& request) const;
  void sign_in(const http::Request& request, const http::ConnectionInfo& info,
               http::Respond respond);
  http::Response sign_in_reply(const Account* account) const;
  http::Response remote_rights(const http::Request& request) const;
  http::Response transcoder_address(const http::Request& request) const;
  http::Response transcoder_page(const http::Request& request, std::string_view key) const;
  http::Response viewer_page(const http::Request& request) const;
  http::Response assist_page(const http::Request& request) const;
  http::Response static_map(const http::Request& request) const;
  http::Response index_page() const;
  const Account* account_by_key(std::string_view key) const;

  const Config& config_;
  Transcoder* transcoder_;
  Clock clock_;
  std::function<int()> media_port_;
  media::SignInSessions* sessions_ = nullptr;
  const ViewerWeb* viewer_ = nullptr;
  SignInThrottle throttle_;
  std::map<std::string, int> checks_by_address_;  // sign-ins waiting for their verdict
  // What every name without a hash of its own is checked against, at the cost of the
  // costliest hash configured.
  std::string decoy_hash_;
  // The verdicts come back through this object's queue; the worker goes first.
  QObject verdicts_;
  std::unique_ptr<PasswordWorker> worker_;
};

}  // namespace devserver
