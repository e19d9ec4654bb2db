#pragma once
// The devserver's configuration: accounts with their titles, the media applications, the
// keys of the monitor and the map, limits and listeners. Read from one JSON file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

struct Title {
  std::string l_title;
  std::string s_name;
  bool is_live_mp4 = false;
  /// Lets a third-party publisher (ffmpeg, OBS) publish the title with "s_name?key=KEY";
  /// empty = only the account's signed-in sessions publish it.
  std::string stream_key;
};

struct Account {
  std::string user;
  /// Clear-text password (the demo account, so that its sign-in line can be printed).
  std::string password;
  /// "pbkdf2-sha256$ITERATIONS$SALT_B64$HASH_B64"; used instead of `password` when set.
  std::string password_hash;
  std::string account_key;
  /// Publishing application; empty = the first configured application.
  std::string app;
  bool remote_assist = true;
  bool transcoder = true;
  bool expired = false;
  /// Printed as the sign-in line at start.
  bool demo = false;
  std::vector<Title> titles;
};

/// One publishing application with the applications that share its streams: the receiving
/// application (plays what the publishing one receives) and the live application (the
/// publishing name cut before "_receiver", where the transcoder reads).
struct Application {
  std::string publish;
  std::string receive;  ///< empty = derived from `publish`
  int max_connections = 9999;
  int max_streams = 9999;

  std::string receive_name() const;
  std::string live_name() const;
};

/// "X_receiver..." is received from "X_zadmin"; other names from themselves.
std::string receiving_application_for(std::string_view publish);
/// "X_receiver..." is converted from the live application "X"; other names from themselves.
std::string live_application_for(std::string_view publish);

/// An upstream RTMP server that every published stream is pushed to under its own name.
struct Upstream {
  std::string host;
  int port = 1935;
  std::string app;  ///< one or more path segments, e.g. "live"

  /// "rtmp://host:port/app"
  std::string url() const;
};

/// Reads "rtmp://host[:port]/app"; nullopt for anything else (other schemes, no app, a query).
std::optional<Upstream> parse_upstream_url(std::string_view url);

struct Limits {
  std::size_t http_max_header_bytes = 16 * 1024;
  std::size_t http_max_body_bytes = 64 * 1024;
  /// RTMPT send bodies carry media, so the media ports accept larger bodies.
  std::size_t rtmpt_max_body_bytes = 8 * 1024 * 1024;
  int http_max_connections = 256;
  /// Web connections of one peer address at once (many users may share one address).
  int http_max_connections_per_address = 64;
  /// From a connect or an answer to the first byte of the next request.
  int http_idle_timeout_ms = 30'000;
  /// From a request's first byte to the end of its head, and from there to the end of its
  /// body; bytes that trickle in do not extend either.
  int http_header_timeout_ms = 10'000;
  int http_body_timeout_ms = 30'000;
  int rtmp_max_connections = 2048;
  /// From the accept to the end of the RTMP handshake (or to the first byte of HTTP).
  int rtmp_handshake_timeout_ms = 10'000;
  /// Media connections of one peer address in their handshake or waiting for their
  /// connect at once.
  int rtmp_max_handshakes_per_address = 64;
  /// From the end of the RTMP handshake to the client's connect.
  int rtmp_connect_timeout_ms = 10'000;
  /// Media connections of one peer address at once (many users may share one address).
  int rtmp_max_connections_per_address = 1024;
  int rtmpt_session_timeout_ms = 30'000;
  /// Open tunnels of one peer address.
  int rtmpt_max_tunnels_per_address = 64;
  /// A media connection whose peer has answered nothing (no data, no acknowledgement, no
  /// answer to a keep-alive probe) for this long is ended: a peer cut off by the network
  /// leaves no close behind. Longer than a partition that a connection should live through.
  int rtmp_silent_peer_timeout_ms = 40'000;
  /// Largest RTMP message accepted from a client.
  std::uint32_t rtmp_max_message_bytes = 4 * 1024 * 1024;
  /// Bytes queued towards one client before its player starts dropping frames.
  std::size_t player_queue_bytes = 4 * 1024 * 1024;
  /// Queued bytes at which a client that does not read is disconnected.
  std::size_t client_queue_close_bytes = 32 * 1024 * 1024;
  std::size_t shared_object_max_slots = 1024;
  std::size_t shared_object_max_bytes = 4 * 1024 * 1024;
  std::size_t shared_object_max_events_per_message = 64;
  std::size_t shared_object_max_objects_per_connection = 16;
  /// Slots and bytes a connection wrote last, over all its objects.
  std::size_t shared_object_max_slots_per_connection = 64;
  std::size_t shared_object_max_bytes_per_connection = 1024 * 1024;
  int max_transcoders = 4;
  /// Failed sign-ins in a row before the next attempt of that user name (or that address)
  /// waits; each failure past them doubles the wait, from the first up to the longest.
  int sign_in_free_failures_per_user = 5;
  int sign_in_free_failures_per_address = 20;
  int sign_in_first_wait_ms = 1000;
  int sign_in_max_wait_ms = 5 * 60 * 1000;
};

struct Config {
  std::string bind = "127.0.0.1";
  int web_port = 8080;
  /// Each port serves RTMP, RTMPE and HTTP (RTMPT and the monitor).
  std::vector<int> rtmp_ports = {1935, 80};
  /// RTMP inside TLS (also RTMPE and the tunnel inside it); none = off.
  std::optional<int> rtmps_port;
  /// The web service over HTTPS on a second port; none = off.
  std::optional<int> https_port;
  /// Where the TLS certificate and key are made and read (the configuration's folder).
  std::string tls_folder;

  /// What the user types as the server address; empty = bind:web_port.
  std::string public_web_address;
  /// Media host of the sign-in reply; empty = the bind address (loopback for "any").
  std::string media_host;
  std::string media_host_secure;
  /// The sign-in reply's application carries a session secret that this media server checks.
  /// Off for a media server of another make behind this web service: the reply then names
  /// the configured application alone, and no signed-in session reaches this one's media.
  bool sign_in_sessions = true;
  std::vector<Application> applications;
  /// Servers every published stream is handed on to (viewers beyond this machine).
  std::vector<Upstream> relay_to;
  std::string monitor_key;
  std::string map_key;
  /// Signs the viewer tokens of the viewer links' pages; empty: a random one for this run.
  std::string viewer_token_secret;
  /// The npm packages the viewer page loads (node_modules); empty: where install-deps puts them.
  std::string players_dir;
  /// Reply of the version request.
  std::string version = "2.7.0";
  std::string ffmpeg = "ffmpeg";
  bool transcoder_maintenance = false;
  std::vector<Account> accounts;
  Limits limits;

  /// The host clients reach the listeners on.
  std::string reachable_host() const;
  /// reachable_host() as it stands in a URL (an IPv6 address in brackets).
  std::string uri_host() const;
  std::string web_address() const;
  std::string host() const;
  std::string host_secure() const;
  const Application* application(std::string_view publish_name) const;
  /// The group a name belongs to (publishing, receiving or live name).
  const Application* application_of(std::string_view any_name) const;
  const Application& account_application(const Account& account) const;
};

struct ConfigResult {
  std::optional<Config> config;
  std::string error;  ///< why reading failed, for the operator
};

/// Parses and checks a configuration text.
ConfigResult parse_config(std::string_view json_text);
/// Reads and parses a configuration file.
ConfigResult load_config_file(const std::string& path);
/// The JSON text of a configuration (the form parse_config reads).
std::string serialize_config(const Config& config);

/// Names that go into URLs, RTMP addresses and process arguments: letters, digits, "_" and "-".
bool is_safe_name(std::string_view name) noexcept;

}  // namespace devserver
