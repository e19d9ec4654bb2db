/*
 * Decides who may publish or play a stream. Names are taken apart first: the application name into
 * session secret and name, the stream name into name, key and token. The secret leads through
 * SignInSessions to a user, whose account the caller passes to may_publish() or may_play(). These
 * accept the request on the first right that holds, and the keys in the configuration are compared
 * in constant time.
 */
#include "devserver/media/media_access.hpp"

#include <algorithm>

#include "devserver/base/secret.hpp"
#include "devserver/base/text_codec.hpp"

namespace devserver::media {
namespace {

constexpr std::size_t secret_length = 32;

bool is_secret(std::string_view s) {
  return s.size() == secret_length && std::all_of(s.begin(), s.end(), [](unsigned char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

}  // namespace

ApplicationName split_application_name(std::string_view app) {
  // The size test asks for at least one character behind the dash: 32 letters and "-live" split
  // into secret and "live", while 32 letters and a bare "-" stay one name.
  if (app.size() > secret_length + 1 && app[secret_length] == '-' &&
      is_secret(app.substr(0, secret_length))) {
    return {std::string(app.substr(0, secret_length)), std::string(app.substr(secret_length + 1))};
  }
  return {{}, std::string(app)};
}

std::string session_application(std::string_view secret, std::string_view app) {
  std::string out(secret);
  out += '-';
  out += app;
  return out;
}

std::string SignInSessions::open(const std::string& user, std::string secret) {
  if (!is_secret(secret)) secret = random_token(secret_length);
  auto& mine = secrets_[user];
  // Both maps change together: the 17th sign-in removes the user's oldest secret from users_ as
  // well, so user_of() stops knowing it.
  if (mine.size() >= per_account) {
    users_.erase(mine.front());
    mine.pop_front();
  }
  mine.push_back(secret);
  users_.emplace(secret, user);
  return secret;
}

const std::string* SignInSessions::user_of(std::string_view secret) const {
  if (!is_secret(secret)) return nullptr;
  auto it = users_.find(secret);
  return it == users_.end() ? nullptr : &it->second;
}

StreamRequest parse_stream_request(std::string_view text) {
  StreamRequest out;
  const auto q = text.find('?');
  out.name = std::string(text.substr(0, q));
  if (q == std::string_view::npos) return out;
  // A query that cannot be read carries no key.
  if (auto form = parse_form(text.substr(q + 1))) {
    out.key = field(*form, "key").value_or("");
    out.token = field(*form, "token").value_or("");
  }
  return out;
}

const Title* own_title(const Account& account, std::string_view stream) {
  for (const Title& t : account.titles) {
    if (stream == t.s_name) return &t;
    // The length is compared too, so title "cam" matches "cam" and "cam_flv" but not "cam_2_flv".
    if (stream.size() == t.s_name.size() + 4 && stream.starts_with(t.s_name) &&
        stream.ends_with("_flv"))
      return &t;
  }
  return nullptr;
}

namespace {

/// The account and title whose stream key `request` carries for its stream.
const Title* keyed_title(const Config& config, const StreamRequest& request) {
  if (request.key.empty()) return nullptr;
  const Title* found = nullptr;
  for (const Account& a : config.accounts) {
    const Title* t = own_title(a, request.name);
    // Every key of the name is compared, so the time does not tell which one matched.
    if (t && !t->stream_key.empty() && constant_time_equals(t->stream_key, request.key)) found = t;
  }
  return found;
}

}  // namespace

bool may_publish(const Config& config, const Account* session_account,
                 const StreamRequest& stream) {
  // An expired account, or one without this title, is not refused here but falls through to the
  // stream key.
  if (session_account && !session_account->expired && own_title(*session_account, stream.name))
    return true;
  return keyed_title(config, stream) != nullptr;
}

bool may_play(const Config& config, const PlayRequest& request) {
  const Account* account = request.session_account;
  if (account && !account->expired &&
      (request.channel_peer || own_title(*account, request.stream.name)))
    return true;
  // Both keys must be non-empty, since two empty strings would compare equal and an unset monitor
  // key would admit everyone.
  if (!request.stream.key.empty() && !config.monitor_key.empty() &&
      constant_time_equals(config.monitor_key, request.stream.key))
    return true;
  return request.viewer_token || keyed_title(config, request.stream) != nullptr;
}

std::optional<std::string> party_channel(std::string_view user, std::string_view party_tag) {
  // The channel code may not be empty: for user "ann", "ann_42" gives "42", while "ann_" and
  // "anna_42" give nullopt.
  if (user.empty() || party_tag.size() <= user.size() + 1 || !party_tag.starts_with(user) ||
      party_tag[user.size()] != '_')
    return std::nullopt;
  return std::string(party_tag.substr(user.size() + 1));
}

}  // namespace devserver::media
