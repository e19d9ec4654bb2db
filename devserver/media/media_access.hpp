#pragma once
// Who may do what on the media side. A sign-in opens a session whose secret travels at the
// front of the application name of the sign-in reply ("SECRET-live_receiver"), which the
// client derives its receiving application from unchanged ("SECRET-live_zadmin"); a media
// connection to such a name acts for that account. Third-party publishers name a title's
// stream key in the stream name's query ("field_camera?key=KEY"); players may also name the
// monitor key there. Nothing here is decided by the peer's address.

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/config/config.hpp"

namespace devserver::media {

/// An application name taken apart: the session secret at its front (empty when none) and
/// the configured name behind it.
struct ApplicationName {
  std::string secret;
  std::string name;
};

/// "SECRET-name" with a secret of session form; any other text is a name without secret.
ApplicationName split_application_name(std::string_view app);

/// The sign-in sessions of the accounts: opened by the web service, read by the media server.
class SignInSessions {
 public:
  /// Sessions kept per account; a further sign-in ends the oldest.
  static constexpr std::size_t per_account = 16;

  /// A new session of `user`; returns its secret, a fresh random one unless `secret` (of
  /// session form: 32 letters and digits) is given, as the fuzz target does.
  std::string open(const std::string& user, std::string secret = {});
  /// The user whose session `secret` is, or null.
  const std::string* user_of(std::string_view secret) const;

 private:
  std::map<std::string, std::string, std::less<>> users_;                // secret -> user
  std::map<std::string, std::deque<std::string>, std::less<>> secrets_;  // user -> oldest first
};

/// The application name a signed-in client is handed: the session secret, "-", the name.
std::string session_application(std::string_view secret, std::string_view app);

/// A stream name as asked for: the name before "?", and its "key" and "token" values.
struct StreamRequest {
  std::string name;
  std::string key;
  std::string token;
};
StreamRequest parse_stream_request(std::string_view text);

/// The title of `account` that `stream` names, itself or its "_flv" form; null when none.
const Title* own_title(const Account& account, std::string_view stream);

/// Publishing `stream`: by a session of the account that owns it, or with its title's key.
bool may_publish(const Config& config, const Account* session_account, const StreamRequest& stream);

/// Whether a viewer token (signed on the viewer side) lets its holder play `stream` now.
using ViewerTokenCheck = std::function<bool(std::string_view token, std::string_view stream)>;

struct PlayRequest {
  const Account* session_account = nullptr;  ///< the player's sign-in session, if any
  /// The player's session is on the remote-assist channel the stream is published on.
  bool channel_peer = false;
  /// The stream name's "token" is a valid viewer token for the stream.
  bool viewer_token = false;
  StreamRequest stream;
};

/// Playing: a session of the account, a channel peer, the monitor key, the title's key or a
/// viewer token.
bool may_play(const Config& config, const PlayRequest& request);

/// A party tag of a session of `user`: the user, "_", a channel code; the code, or nullopt
/// when the tag is not the session's own.
std::optional<std::string> party_channel(std::string_view user, std::string_view party_tag);

}  // namespace devserver::media
