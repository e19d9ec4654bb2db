/*
 * Turns JSON text into a checked Config and writes a Config back as JSON. parse_config parses the
 * text, then parse_document walks it section by section with small typed readers, which use a
 * default for an absent key and throw Invalid at the first problem. parse_config catches that, so
 * a bad document reaches the caller as an error text. Applications are read before accounts
 * because accounts refer to them by name. The address and application names that other code asks
 * for are worked out from the stored fields on each call, so a later change to those fields shows
 * at once.
 */
#include "devserver/config/config.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace devserver {
namespace {

using nlohmann::json;

// Splits a publishing name: the text before the marker is the stem from which the receiving and
// live names are built.
constexpr std::string_view receiver_marker = "_receiver";

// Carries a finished message from any depth of the readers up to parse_config, the one place that
// catches it.
struct Invalid {
  std::string message;
};

// Gives the dotted name used in messages: "listen" and "bind" make "listen.bind", while an empty
// where, for the top level, makes just "bind".
std::string key_path(std::string_view where, const char* key) {
  return fmt::format("{}{}{}", where, where.empty() ? "" : ".", key);
}

// Reads a text or a bool. An absent key and an explicit null both give the fallback; a value of
// another type throws Invalid, so a typing mistake is never replaced by the default in silence.
template <class T>
T get_or(const json& object, const char* key, T fallback, std::string_view where) {
  // JSON's get<int> wraps what does not fit; every number goes through get_number instead.
  static_assert(!std::is_arithmetic_v<T> || std::is_same_v<T, bool>,
                "numbers are read with get_number, which checks their range");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    throw Invalid{fmt::format("{} has the wrong type", key_path(where, key))};
  }
}

/// A whole number from lo to hi: anything else, a fraction, a text or a value that would wrap
/// in T (-1 as a byte count, 4294967297 as a port), is refused naming the key.
template <class T>
T get_number(const json& object, const char* key, T fallback, std::string_view where,
             std::int64_t lo, std::int64_t hi) {
  // The range must fit T, and hi must not be negative because it is also compared as an unsigned
  // number. The fallback is returned without a range check.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  // Unsigned JSON numbers above the int64 range are out of every range here.
  const bool whole =
      it->is_number_integer() &&
      (!it->is_number_unsigned() || it->get<std::uint64_t>() <= static_cast<std::uint64_t>(hi));
  // The value is fetched only when it is known to fit int64. A number written as 1.0 is stored as
  // a floating-point value, so it is refused just like 1.5.
  const std::int64_t value = whole ? it->get<std::int64_t>() : 0;
  if (!whole || value < lo || value > hi) {
    throw Invalid{
        fmt::format("{} must be a whole number from {} to {}", key_path(where, key), lo, hi)};
  }
  return static_cast<T>(value);
}

// An absent or null member reads as an empty one of the kind asked for.
const json& member_at(const json& parent, const char* key, std::string_view where,
                      json::value_t kind) {
  // Static, because the function returns a reference: a local empty value would be gone by the
  // time the caller reads it.
  static const json empty_object = json::object();
  static const json empty_array = json::array();
  const json& empty = kind == json::value_t::object ? empty_object : empty_array;
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return empty;
  if (it->type() != kind) {
    throw Invalid{fmt::format("{} must be an {}", key_path(where, key),
                              kind == json::value_t::object ? "object" : "array")};
  }
  return *it;
}

const json& object_at(const json& parent, const char* key, std::string_view where) {
  return member_at(parent, key, where, json::value_t::object);
}

const json& array_at(const json& parent, const char* key, std::string_view where) {
  return member_at(parent, key, where, json::value_t::array);
}

// The message is built before the call, even when the check passes, so a check in a long loop pays
// for its text each time.
void require(bool ok, std::string message) {
  if (!ok) throw Invalid{std::move(message)};
}

// Compares ASCII ranges directly, so the result does not depend on the locale and is false for
// each byte of a non-ASCII character.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An empty text fails, so callers that allow an absent value must test for that first.
bool is_alnum_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_alnum);
}

// Map keys are what the client may send unescaped in a query: letters, digits, "-" and "_".
bool is_key_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return is_alnum(c) || c == '-' || c == '_'; });
}

// Accepts an empty text and all bytes from 0x80 up, so UTF-8 names pass; only ASCII control
// characters and DEL are refused.
bool is_printable_text(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Shared upper bound for settings that count things, such as connections.
constexpr std::int64_t max_count = 1'000'000;
// One day: 24 * 3600 * 1000 = 86,400,000 ms, which still fits a 32-bit int.
constexpr std::int64_t max_ms = 24 * 3600 * 1000;

// Starts from the defaults in Limits and replaces only the keys present, so an absent "limits"
// section gives the defaults. A new limit needs its reader here and its line in serialize_config
// under the same key.
Limits parse_limits(const json& j) {
  Limits l;
  const std::string_view w = "limits";
  l.http_max_header_bytes =
      get_number(j, "http_max_header_bytes", l.http_max_header_bytes, w, 1024, 1 << 20);
  l.http_max_body_bytes =
      get_number(j, "http_max_body_bytes", l.http_max_body_bytes, w, 1, 1 << 30);
  l.rtmpt_max_body_bytes =
      get_number(j, "rtmpt_max_body_bytes", l.rtmpt_max_body_bytes, w, 1, 1 << 30);
  l.http_max_connections =
      get_number(j, "http_max_connections", l.http_max_connections, w, 1, max_count);
  l.http_idle_timeout_ms =
      get_number(j, "http_idle_timeout_ms", l.http_idle_timeout_ms, w, 1, max_ms);
  l.rtmp_max_connections =
      get_number(j, "rtmp_max_connections", l.rtmp_max_connections, w, 1, max_count);
  l.rtmp_handshake_timeout_ms =
      get_number(j, "rtmp_handshake_timeout_ms", l.rtmp_handshake_timeout_ms, w, 1, max_ms);
  l.rtmp_max_handshakes_per_address = get_number(
      j, "rtmp_max_handshakes_per_address", l.rtmp_max_handshakes_per_address, w, 1, max_count);
  l.rtmpt_session_timeout_ms =
      get_number(j, "rtmpt_session_timeout_ms", l.rtmpt_session_timeout_ms, w, 1, max_ms);
  l.rtmp_silent_peer_timeout_ms =
      get_number(j, "rtmp_silent_peer_timeout_ms", l.rtmp_silent_peer_timeout_ms, w, 1, max_ms);
  // The upper bound 0xFFFFFF is 16777215, the largest length that the three-byte length field of
  // an RTMP message header can hold.
  l.rtmp_max_message_bytes =
      get_number(j, "rtmp_max_message_bytes", l.rtmp_max_message_bytes, w, 64 * 1024, 0xFFFFFF);
  // The shift is done in 64 bits because 1 << 34 does not fit a 32-bit int; the bound is 16 GiB.
  l.player_queue_bytes = get_number(j, "player_queue_bytes", l.player_queue_bytes, w, 64 * 1024,
                                    std::int64_t{1} << 34);
  l.client_queue_close_bytes = get_number(j, "client_queue_close_bytes", l.client_queue_close_bytes,
                                          w, 64 * 1024, std::int64_t{1} << 34);
  l.shared_object_max_slots =
      get_number(j, "shared_object_max_slots", l.shared_object_max_slots, w, 1, 1 << 24);
  l.shared_object_max_bytes = get_number(j, "shared_object_max_bytes", l.shared_object_max_bytes, w,
                                         1, std::int64_t{1} << 32);
  // Zero is allowed here, unlike for the connection limits, whose range starts at 1.
  l.max_transcoders = get_number(j, "max_transcoders", l.max_transcoders, w, 0, 1024);
  l.http_header_timeout_ms =
      get_number(j, "http_header_timeout_ms", l.http_header_timeout_ms, w, 1, max_ms);
  l.http_body_timeout_ms =
      get_number(j, "http_body_timeout_ms", l.http_body_timeout_ms, w, 1, max_ms);
  l.http_max_connections_per_address = get_number(
      j, "http_max_connections_per_address", l.http_max_connections_per_address, w, 1, max_count);
  l.rtmpt_max_tunnels_per_address = get_number(j, "rtmpt_max_tunnels_per_address",
                                               l.rtmpt_max_tunnels_per_address, w, 1, max_count);
  // The sign-in settings also accept 0, both for the free failures and for the waits.
  l.sign_in_free_failures_per_user = get_number(j, "sign_in_free_failures_per_user",
                                                l.sign_in_free_failures_per_user, w, 0, max_count);
  l.sign_in_free_failures_per_address = get_number(
      j, "sign_in_free_failures_per_address", l.sign_in_free_failures_per_address, w, 0, max_count);
  l.sign_in_first_wait_ms =
      get_number(j, "sign_in_first_wait_ms", l.sign_in_first_wait_ms, w, 0, max_ms);
  l.sign_in_max_wait_ms = get_number(j, "sign_in_max_wait_ms", l.sign_in_max_wait_ms, w, 0, max_ms);
  l.rtmp_connect_timeout_ms =
      get_number(j, "rtmp_connect_timeout_ms", l.rtmp_connect_timeout_ms, w, 1, max_ms);
  l.rtmp_max_connections_per_address = get_number(
      j, "rtmp_max_connections_per_address", l.rtmp_max_connections_per_address, w, 1, max_count);
  l.shared_object_max_events_per_message =
      get_number(j, "shared_object_max_events_per_message", l.shared_object_max_events_per_message,
                 w, 1, 1 << 16);
  l.shared_object_max_objects_per_connection =
      get_number(j, "shared_object_max_objects_per_connection",
                 l.shared_object_max_objects_per_connection, w, 1, 1 << 16);
  l.shared_object_max_slots_per_connection =
      get_number(j, "shared_object_max_slots_per_connection",
                 l.shared_object_max_slots_per_connection, w, 1, 1 << 24);
  l.shared_object_max_bytes_per_connection =
      get_number(j, "shared_object_max_bytes_per_connection",
                 l.shared_object_max_bytes_per_connection, w, 1, std::int64_t{1} << 32);
  // get_number checks only values found in the document, so the checks from here on also cover the
  // defaults of Limits. If a default is changed to something out of range, they report it even for
  // an empty document.
  require(l.http_max_header_bytes >= 1024, "limits.http_max_header_bytes must be at least 1024");
  require(l.http_max_connections > 0 && l.rtmp_max_connections > 0,
          "limits: connection limits must be positive");
  require(l.http_idle_timeout_ms > 0 && l.rtmpt_session_timeout_ms > 0 &&
              l.rtmp_handshake_timeout_ms > 0 && l.rtmp_silent_peer_timeout_ms > 0,
          "limits: timeouts must be positive");
  require(l.rtmp_max_handshakes_per_address > 0,
          "limits.rtmp_max_handshakes_per_address must be positive");
  require(l.rtmp_connect_timeout_ms > 0, "limits.rtmp_connect_timeout_ms must be positive");
  require(l.rtmp_max_connections_per_address > 0,
          "limits.rtmp_max_connections_per_address must be positive");
  require(l.shared_object_max_events_per_message > 0 &&
              l.shared_object_max_objects_per_connection > 0 &&
              l.shared_object_max_slots_per_connection > 0 &&
              l.shared_object_max_bytes_per_connection > 0,
          "limits: the shared-object budgets of a connection must be positive");
  require(l.rtmp_max_message_bytes >= 64 * 1024 && l.rtmp_max_message_bytes <= 0xFFFFFF,
          "limits.rtmp_max_message_bytes must be between 65536 and 16777215");
  require(l.player_queue_bytes >= 64 * 1024, "limits.player_queue_bytes must be at least 65536");
  // Compares two settings, which no single range can do, and equal values are refused. Raising
  // player_queue_bytes to or above the default of client_queue_close_bytes therefore means setting
  // both.
  require(l.client_queue_close_bytes > l.player_queue_bytes,
          "limits.client_queue_close_bytes must exceed limits.player_queue_bytes");
  require(l.max_transcoders >= 0, "limits.max_transcoders must not be negative");
  return l;
}

// Reads one entry of "accounts"; the index serves only to name the entry in messages, as in
// "accounts[2].user". Rules that need other accounts or the applications are checked by
// parse_document.
Account parse_account(const json& j, std::size_t index) {
  const std::string where = fmt::format("accounts[{}]", index);
  require(j.is_object(), where + " must be an object");
  Account a;
  a.user = get_or<std::string>(j, "user", "", where);
  a.password = get_or<std::string>(j, "password", "", where);
  a.password_hash = get_or<std::string>(j, "password_hash", "", where);
  a.account_key = get_or<std::string>(j, "account_key", "", where);
  a.app = get_or<std::string>(j, "app", "", where);
  // The flags fall back to the defaults of Account, so those defaults decide what a short entry
  // means.
  a.remote_assist = get_or(j, "remote_assist", a.remote_assist, where);
  a.transcoder = get_or(j, "transcoder", a.transcoder, where);
  a.expired = get_or(j, "expired", a.expired, where);
  a.demo = get_or(j, "demo", a.demo, where);
  require(!a.user.empty() && is_printable_text(a.user), where + ".user must be a non-empty text");
  // Either form is enough, and both may be present; this check does not look at the format of the
  // hash.
  require(!a.password.empty() || !a.password_hash.empty(),
          where + " needs a password or a password_hash");
  require(is_alnum_text(a.account_key), where + ".account_key must be letters and digits");
  // Checks only the spelling. Whether an application of that name exists is tested by the caller,
  // which holds the list.
  require(a.app.empty() || is_safe_name(a.app), where + ".app is not a valid application name");
  const json& titles = array_at(j, "titles", where);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string tw = fmt::format("{}.titles[{}]", where, i);
    require(titles[i].is_object(), tw + " must be an object");
    Title t;
    t.l_title = get_or<std::string>(titles[i], "l_title", "", tw);
    t.s_name = get_or<std::string>(titles[i], "s_name", "", tw);
    t.is_live_mp4 = get_or(titles[i], "is_live_mp4", false, tw);
    t.stream_key = get_or<std::string>(titles[i], "stream_key", "", tw);
    // An empty key means none was given; anything from 1 to 15 characters is refused.
    require(t.stream_key.empty() || t.stream_key.size() >= 16,
            tw + ".stream_key must be empty or at least 16 characters");
    require(!t.l_title.empty(), tw + ".l_title must not be empty");
    // is_safe_name also refuses an empty text, so s_name is required. The suffix test is
    // case-sensitive and looks only at the end: "cam_flv" fails and "cam_flv2" passes.
    require(is_safe_name(t.s_name) && !t.s_name.ends_with("_flv"),
            tw + ".s_name must be letters, digits, '_' or '-' and not end in _flv");
    a.titles.push_back(std::move(t));
  }
  return a;
}

// Builds the Config in one pass and throws at the first fault, so no partly filled Config is
// returned. Absent sections read as empty objects, yet a document still needs a monitor key and at
// least one application.
Config parse_document(const json& root) {
  require(root.is_object(), "the configuration must be a JSON object");
  Config c;
  const json& listen = object_at(root, "listen", "");
  c.bind = get_or<std::string>(listen, "bind", c.bind, "listen");
  c.web_port = get_number(listen, "web_port", c.web_port, "listen", 0, 65535);
  // A key that is present replaces the default list instead of adding to it. Null reads as an
  // empty array, so it clears the list just as [] does.
  if (listen.contains("rtmp_ports")) {
    const json& ports = array_at(listen, "rtmp_ports", "listen");
    c.rtmp_ports.clear();
    for (std::size_t i = 0; i < ports.size(); ++i) {
      // get_number looks values up by key, so each element is wrapped in a small object to reuse
      // its checks. A message therefore ends in ".port", as in "listen.rtmp_ports[1].port".
      const json one = {{"port", ports[i]}};
      c.rtmp_ports.push_back(
          get_number(one, "port", 0, fmt::format("listen.rtmp_ports[{}]", i), 0, 65535));
    }
  }
  require(!c.bind.empty(), "listen.bind must not be empty");
  // The loop goes over pointers to members, so both TLS ports share the same reading code.
  for (auto [key, field] : {std::pair{"rtmps_port", &Config::rtmps_port},
                            std::pair{"https_port", &Config::https_port}}) {
    // Presence of the key is what sets the port: without it the field keeps its default, while
    // null sets it to 0.
    if (!listen.contains(key)) continue;
    c.*field = get_number(listen, key, 0, "listen", 0, 65535);
  }

  const json& web = object_at(root, "web", "");
  c.public_web_address = get_or<std::string>(web, "public_address", "", "web");
  c.version = get_or<std::string>(web, "version", c.version, "web");
  c.map_key = get_or<std::string>(web, "map_key", "", "web");
  c.viewer_token_secret = get_or<std::string>(web, "viewer_token_secret", "", "web");
  c.players_dir = get_or<std::string>(web, "players_dir", "", "web");
  require(c.viewer_token_secret.empty() || c.viewer_token_secret.size() >= 16,
          "web.viewer_token_secret must have at least 16 characters");
  require(is_printable_text(c.public_web_address) && is_printable_text(c.version),
          "web: texts must not hold control characters");
  require(c.map_key.empty() || is_key_text(c.map_key),
          "web.map_key must be letters, digits, \"-\" or \"_\"");

  const json& media = object_at(root, "media", "");
  c.media_host = get_or<std::string>(media, "host", "", "media");
  c.media_host_secure = get_or<std::string>(media, "host_secure", "", "media");
  c.monitor_key = get_or<std::string>(media, "monitor_key", "", "media");
  c.sign_in_sessions = get_or(media, "sign_in_sessions", true, "media");
  require(is_printable_text(c.media_host) && is_printable_text(c.media_host_secure),
          "media: hosts must not hold control characters");
  // No empty value is let through here, so a document without media.monitor_key is refused.
  require(c.monitor_key.size() == 20 && is_alnum_text(c.monitor_key),
          "media.monitor_key must be 20 letters and digits");
  const json& apps = array_at(media, "applications", "media");
  // Holds every name taken so far by any application, whichever of its three roles the name has.
  std::set<std::string> names;
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const std::string where = fmt::format("media.applications[{}]", i);
    require(apps[i].is_object(), where + " must be an object");
    Application a;
    a.publish = get_or<std::string>(apps[i], "publish", "", where);
    a.receive = get_or<std::string>(apps[i], "receive", "", where);
    a.max_connections =
        get_number(apps[i], "max_connections", a.max_connections, where, 0, max_count);
    a.max_streams = get_number(apps[i], "max_streams", a.max_streams, where, 0, max_count);
    require(is_safe_name(a.publish), where + ".publish is not a valid application name");
    require(a.receive.empty() || is_safe_name(a.receive),
            where + ".receive is not a valid application name");
    require(a.max_connections >= 0 && a.max_streams >= 0, where + ": limits must not be negative");
    // A set, because the three names of one application may be equal: publish "cam" without a
    // receive name gives just {"cam"}, while "cam_receiver" gives "cam_receiver", "cam_zadmin" and
    // "cam". Without this step the first case would clash with itself in names.
    std::set<std::string> own = {a.publish, a.receive_name(), a.live_name()};
    for (const std::string& n : own) {
      // insert reports false for a name that is already there, so "cam" and "cam_receiver" cannot
      // stand side by side: both claim "cam".
      require(names.insert(n).second,
              fmt::format("{}: application name {} is used twice", where, n));
    }
    c.applications.push_back(std::move(a));
  }
  // account_application relies on this when it falls back to the first application.
  require(!c.applications.empty(), "media.applications must name at least one application");
  const json& relay_to = array_at(media, "relay_to", "media");
  for (std::size_t i = 0; i < relay_to.size(); ++i) {
    const std::string where = fmt::format("media.relay_to[{}]", i);
    // Tested before get<std::string>, so that a wrong type is reported with its index and not with
    // the JSON library's own text.
    require(relay_to[i].is_string(), where + " must be a text");
    auto upstream = parse_upstream_url(relay_to[i].get<std::string>());
    require(upstream.has_value(), where + " must be rtmp://host[:port]/application");
    c.relay_to.push_back(std::move(*upstream));
  }

  const json& transcoder = object_at(root, "transcoder", "");
  c.ffmpeg = get_or<std::string>(transcoder, "ffmpeg", c.ffmpeg, "transcoder");
  c.transcoder_maintenance = get_or(transcoder, "maintenance", false, "transcoder");
  require(!c.ffmpeg.empty(), "transcoder.ffmpeg must not be empty");

  c.limits = parse_limits(object_at(root, "limits", ""));

  const json& accounts = array_at(root, "accounts", "");
  // User names and account keys must each be unique across all accounts; the comparison is exact,
  // so "Ann" and "ann" are two users.
  std::set<std::string> users, keys;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    Account a = parse_account(accounts[i], i);
    require(users.insert(a.user).second,
            fmt::format("accounts[{}]: user {} is used twice", i, a.user));
    require(keys.insert(a.account_key).second,
            fmt::format("accounts[{}]: account_key is used twice", i));
    // Looks only at publishing names; a receiving or live name that differs from them is refused.
    // It needs c.applications to be filled already.
    require(a.app.empty() || c.application(a.app) != nullptr,
            fmt::format("accounts[{}].app {} is not a publishing application", i, a.app));
    c.accounts.push_back(std::move(a));
  }
  return c;
}

// Leaves out optional texts that are empty and a false demo flag, which keeps entries short;
// parse_account reads the absent texts as empty again.
json account_json(const Account& a) {
  json titles = json::array();
  for (const Title& t : a.titles) {
    titles.push_back(
        {{"l_title", t.l_title}, {"s_name", t.s_name}, {"is_live_mp4", t.is_live_mp4}});
    // back() is the title just added, so the key has to be set before the next push_back.
    if (!t.stream_key.empty()) titles.back()["stream_key"] = t.stream_key;
  }
  json j = {{"user", a.user},
            {"account_key", a.account_key},
            {"remote_assist", a.remote_assist},
            {"transcoder", a.transcoder},
            {"expired", a.expired},
            {"titles", titles}};
  if (!a.password.empty()) j["password"] = a.password;
  if (!a.password_hash.empty()) j["password_hash"] = a.password_hash;
  if (!a.app.empty()) j["app"] = a.app;
  if (a.demo) j["demo"] = true;
  return j;
}

}  // namespace

// Allows 1 to 128 ASCII letters, digits, "_" and "-". With no "/", "." or ":" a name stays a
// single segment in a URL or path, which parse_upstream_url relies on.
bool is_safe_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string Upstream::url() const {
  const bool v6 = host.find(':') != std::string::npos;
  return fmt::format("rtmp://{}{}{}:{}/{}", v6 ? "[" : "", host, v6 ? "]" : "", port, app);
}

std::optional<Upstream> parse_upstream_url(std::string_view url) {
  constexpr std::string_view scheme = "rtmp://";
  if (!url.starts_with(scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const auto slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(0, slash), path = url.substr(slash + 1);
  Upstream u;
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]" the closing bracket is at 4, so substr(1, 3) gives "::1" without the brackets.
    u.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    // After the bracket only a port may follow, so "[::1]x" is refused.
    if (!authority.empty() && !authority.starts_with(':')) return std::nullopt;
    if (!authority.empty()) port_text = authority.substr(1);
  } else {
    // Cuts at the first colon, so an IPv6 address without brackets fails: "::1" leaves an empty
    // host, which the check below refuses.
    const auto colon = authority.find(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  // The colon is allowed for bracketed addresses; a host without brackets was cut before its first
  // colon. User names with "@" and other URL extras are refused here.
  const bool host_ok = !u.host.empty() && std::all_of(u.host.begin(), u.host.end(), [](char c) {
    return is_alnum(c) || c == '.' || c == '-' || c == ':' || c == '_';
  });
  if (!host_ok) return std::nullopt;
  // The second test catches a colon with nothing after it, as in "host:", which would otherwise
  // pass as if no port had been given.
  if (!port_text.empty() || authority.ends_with(':')) {
    if (port_text.empty() || port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    // stoi cannot throw here: the text is one to five digits, at most 99999. Port 0 is refused,
    // since this is an address to connect to and not one to listen on.
    u.port = std::stoi(std::string(port_text));
    if (u.port < 1 || u.port > 65535) return std::nullopt;
  }
  // Path segments as application names; the stream name is added per stream.
  while (path.ends_with('/')) path.remove_suffix(1);
  // A path of slashes alone is empty by now, so an application is required.
  if (path.empty()) return std::nullopt;
  // Checks each segment. For "a/b" of size 3, from goes 0, 2, 4 and the loop ends; in "a//b" the
  // middle segment is empty and is_safe_name refuses it.
  for (std::size_t from = 0; from <= path.size();) {
    const auto end = std::min(path.find('/', from), path.size());
    if (!is_safe_name(path.substr(from, end - from))) return std::nullopt;
    from = end + 1;
  }
  u.app = std::string(path);
  return u;
}

// Replaces the marker and everything after it: "cam_receiver" and "cam_receiver2" both give
// "cam_zadmin". A name without the marker, or one that starts with it and so has no stem, is
// returned unchanged.
std::string receiving_application_for(std::string_view publish) {
  auto pos = publish.find(receiver_marker);
  if (pos == std::string_view::npos || pos == 0) return std::string(publish);
  return std::string(publish.substr(0, pos)) + "_zadmin";
}

// Same cut as receiving_application_for but with no suffix, so "cam_receiver" gives "cam".
std::string live_application_for(std::string_view publish) {
  auto pos = publish.find(receiver_marker);
  if (pos == std::string_view::npos || pos == 0) return std::string(publish);
  return std::string(publish.substr(0, pos));
}

// A receive name from the configuration wins over the derived one.
std::string Application::receive_name() const {
  return receive.empty() ? receiving_application_for(publish) : receive;
}

std::string Application::live_name() const { return live_application_for(publish); }

// A wildcard address is good for listening but names no host to connect to, so loopback stands in
// for it. Other values are returned as they are, IPv6 without brackets.
std::string Config::reachable_host() const {
  if (bind == "0.0.0.0" || bind == "::" || bind == "any") return "127.0.0.1";
  return bind;
}

// Adds the brackets an IPv6 address needs before a port: "::1" becomes "[::1]".
std::string Config::uri_host() const {
  const std::string host = reachable_host();
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// A public address is returned exactly as configured, with no port added; otherwise bind "::1" and
// port 8080 give "[::1]:8080".
std::string Config::web_address() const {
  if (!public_web_address.empty()) return public_web_address;
  return fmt::format("{}:{}", uri_host(), web_port);
}

// Falls back to the plain host, so an IPv6 address comes without brackets here.
std::string Config::host() const { return media_host.empty() ? reachable_host() : media_host; }

// Falls back in two steps: the secure host, then media_host, then the address derived from bind.
std::string Config::host_secure() const {
  return media_host_secure.empty() ? host() : media_host_secure;
}

// The pointer leads into the applications vector, so it is valid only while that vector is
// unchanged. Returns nullptr for an unknown name.
const Application* Config::application(std::string_view publish_name) const {
  for (const Application& a : applications) {
    if (a.publish == publish_name) return &a;
  }
  return nullptr;
}

// Accepts any of the three names of an application. In a parsed Config the first match is the only
// one, because parse_document refuses names shared between applications. The same lifetime rule
// holds as for application().
const Application* Config::application_of(std::string_view any_name) const {
  for (const Application& a : applications) {
    if (a.publish == any_name || a.receive_name() == any_name || a.live_name() == any_name)
      return &a;
  }
  return nullptr;
}

// An account without an app, or with one that is not found, gets the first application, so the
// order in the configuration matters. The list must not be empty, since front() needs an element;
// parse_document ensures that.
const Application& Config::account_application(const Account& account) const {
  const Application* a = account.app.empty() ? nullptr : application(account.app);
  return a ? *a : applications.front();
}

ConfigResult parse_config(std::string_view json_text) {
  // The last argument turns parse exceptions off; broken or empty text comes back as a discarded
  // value instead.
  json root = json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return {std::nullopt, "the configuration is not valid JSON"};
  try {
    return {parse_document(root), {}};
  } catch (const Invalid& e) {
    return {std::nullopt, e.message};
  } catch (const json::exception& e) {
    return {std::nullopt, e.what()};
  }
}

ConfigResult load_config_file(const std::string& path) {
  // Binary mode hands the bytes to the parser unchanged, without line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, fmt::format("cannot read {}", path)};
  std::ostringstream text;
  text << in.rdbuf();
  ConfigResult r = parse_config(text.str());
  // Puts the path in front, since the messages from parse_config name only the key.
  if (!r.config) r.error = fmt::format("{}: {}", path, r.error);
  return r;
}

// Writes the sections under the key names that parse_document looks up, so a key renamed in one
// place must be renamed in the other.
std::string serialize_config(const Config& c) {
  json apps = json::array();
  for (const Application& a : c.applications) {
    json j = {{"publish", a.publish},
              {"max_connections", a.max_connections},
              {"max_streams", a.max_streams}};
    // Written only when it was set, so that a derived name stays derived and follows a later
    // change of publish.
    if (!a.receive.empty()) j["receive"] = a.receive;
    apps.push_back(j);
  }
  json accounts = json::array();
  for (const Account& a : c.accounts) accounts.push_back(account_json(a));
  json relay_to = json::array();
  // url() spells out the port even when it is the default one.
  for (const Upstream& u : c.relay_to) relay_to.push_back(u.url());
  const Limits& l = c.limits;
  json listen = {{"bind", c.bind}, {"web_port", c.web_port}, {"rtmp_ports", c.rtmp_ports}};
  // Left out when unset, because parse_document treats a key that is present, even with null, as a
  // port that was asked for.
  if (c.rtmps_port) listen["rtmps_port"] = *c.rtmps_port;
  if (c.https_port) listen["https_port"] = *c.https_port;
  json root = {
      {"listen", listen},
      {"web",
       {{"public_address", c.public_web_address},
        {"version", c.version},
        {"map_key", c.map_key},
        {"viewer_token_secret", c.viewer_token_secret}}},
      {"media",
       {{"host", c.media_host},
        {"host_secure", c.media_host_secure},
        {"monitor_key", c.monitor_key},
        {"sign_in_sessions", c.sign_in_sessions},
        {"applications", apps},
        {"relay_to", relay_to}}},
      {"transcoder", {{"ffmpeg", c.ffmpeg}, {"maintenance", c.transcoder_maintenance}}},
      {"limits",
       {{"http_max_header_bytes", l.http_max_header_bytes},
        {"http_max_body_bytes", l.http_max_body_bytes},
        {"rtmpt_max_body_bytes", l.rtmpt_max_body_bytes},
        {"http_max_connections", l.http_max_connections},
        {"http_idle_timeout_ms", l.http_idle_timeout_ms},
        {"rtmp_max_connections", l.rtmp_max_connections},
        {"rtmp_handshake_timeout_ms", l.rtmp_handshake_timeout_ms},
        {"rtmp_max_handshakes_per_address", l.rtmp_max_handshakes_per_address},
        {"rtmp_connect_timeout_ms", l.rtmp_connect_timeout_ms},
        {"rtmp_max_connections_per_address", l.rtmp_max_connections_per_address},
        {"rtmpt_session_timeout_ms", l.rtmpt_session_timeout_ms},
        {"rtmp_silent_peer_timeout_ms", l.rtmp_silent_peer_timeout_ms},
        {"rtmp_max_message_bytes", l.rtmp_max_message_bytes},
        {"player_queue_bytes", l.player_queue_bytes},
        {"client_queue_close_bytes", l.client_queue_close_bytes},
        {"shared_object_max_slots", l.shared_object_max_slots},
        {"shared_object_max_bytes", l.shared_object_max_bytes},
        {"shared_object_max_events_per_message", l.shared_object_max_events_per_message},
        {"shared_object_max_objects_per_connection", l.shared_object_max_objects_per_connection},
        {"shared_object_max_slots_per_connection", l.shared_object_max_slots_per_connection},
        {"shared_object_max_bytes_per_connection", l.shared_object_max_bytes_per_connection},
        {"max_transcoders", l.max_transcoders},
        {"http_header_timeout_ms", l.http_header_timeout_ms},
        {"http_body_timeout_ms", l.http_body_timeout_ms},
        {"http_max_connections_per_address", l.http_max_connections_per_address},
        {"rtmpt_max_tunnels_per_address", l.rtmpt_max_tunnels_per_address},
        {"sign_in_free_failures_per_user", l.sign_in_free_failures_per_user},
        {"sign_in_free_failures_per_address", l.sign_in_free_failures_per_address},
        {"sign_in_first_wait_ms", l.sign_in_first_wait_ms},
        {"sign_in_max_wait_ms", l.sign_in_max_wait_ms}}},
      {"accounts", accounts},
  };
  // Indents by two spaces, and the keys of each object come out sorted by name, not in the order
  // above. dump throws on text that is not valid UTF-8, so a Config filled by code must hold UTF-8
  // too.
  return root.dump(2) + "\n";
}

}  // namespace devserver
