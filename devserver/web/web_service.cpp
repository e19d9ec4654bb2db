/*
 * Answers the service's web requests: sign-in, remote-assist rights, the transcoder, the link
 * pages, the map and the version. handle() gives sign-in to sign_in(), which replies later from a
 * callback, and everything else to answer(), which picks one handler by path and replies at once.
 * A sign-in passes the form check, the throttle and the count per address before the password
 * worker sees it, and its verdict updates the throttle and the count before replying. The other
 * handlers find accounts by the key in the query, path or link and read the rest from the config.
 */
#include "devserver/web/web_service.hpp"

#include "devserver/viewer/viewer_token.hpp"

#include <QDateTime>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "devserver/base/secret.hpp"
#include "devserver/web/share_link.hpp"
#include "devserver/web/static_map.hpp"
#include "devserver/base/text_codec.hpp"
#include "devserver/web/transcoder.hpp"
#include "devserver/web/viewer_web.hpp"

namespace devserver {
namespace {

using http::Request;
using http::Response;

// The form's "a" must equal this exactly; anything else is refused as bad parameters before any
// password work.
constexpr std::string_view sign_in_action = "vexa_broadcaster_auth";
// The text of the 200 page that the transcoder page gives when asked without "tr", before any key
// is looked at.
constexpr std::string_view transcoder_probe_reply = "tr param error";

// Sign-in refusals travel this way too, with HTTP status 200, so a client has to read the outcome
// from the XML. The caller escapes the values.
Response xml_response(std::string xml) {
  Response r = http::text_response(200, std::move(xml));
  r.content_type = "text/xml; charset=utf-8";
  return r;
}

// Escapes the title but not the body; callers escape what they put into it.
std::string page(std::string_view title, std::string_view body_html) {
  return fmt::format(
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title>"
      "<style>body{{font-family:sans-serif;margin:2em}}code{{background:#eee;padding:2px "
      "4px}}</style>"
      "</head><body><h1>{0}</h1>\n{1}\n</body></html>\n",
      html_escape(title), body_html);
}

Response page_response(int status, std::string_view title, std::string_view body_html) {
  return http::html_response(status, page(title, body_html));
}

// The enumerator's number goes out on the wire, so renumbering SignInCode changes what clients
// receive.
std::string refusal(SignInCode code) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>error</status>"
      "<code>{}</code></response>\n",
      static_cast<int>(code));
}

// ISO form: 0 gives "1970-01-01T00:00:00Z".
std::string utc_text(std::int64_t unix_s) {
  return QDateTime::fromSecsSinceEpoch(unix_s, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// A query that cannot be parsed counts as one without fields, so handlers meet it as missing
// values.
FormFields query_fields(const Request& request) {
  return parse_form(request.query).value_or(FormFields{});
}

// HEAD passes wherever GET does, and the handlers do not tell them apart.
bool is_get(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

/// The "p" value of a link page; Base64 keeps its "+" signs.
std::string link_parameter(const Request& r) {
  return field(parse_form(r.query, PlusMeans::plus).value_or(FormFields{}), "p").value_or("");
}

// The kind goes into the page unescaped, so pass only fixed words. Expiry gets 410, any other
// error 400.
Response link_error_page(LinkError error, std::string_view kind) {
  if (error == LinkError::expired) {
    return page_response(410, "Link expired",
                         fmt::format("<p>This {} link has expired.</p>", kind));
  }
  return page_response(400, "Invalid link",
                       fmt::format("<p>This {} link cannot be read.</p>", kind));
}

// Checks waiting for the worker at once, and of those from one address; past them a sign-in
// is answered 503 at once, so one address cannot keep everyone else's waiting.
constexpr std::size_t max_waiting_checks = 64;
// With 4 places for each address, it takes at least 16 addresses to fill the 64 places.
constexpr int max_checks_per_address = 4;

// For the throttle's waits only. This clock does not follow changes of the system time, so setting
// the time neither shortens nor stretches a wait; link expiry uses clock_ instead.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Carries the configured sign-in limits over; a limit added to the throttle has to be copied here
// to take effect.
SignInThrottleLimits throttle_limits(const Limits& l) {
  SignInThrottleLimits t;
  t.free_failures_per_user = l.sign_in_free_failures_per_user;
  t.free_failures_per_address = l.sign_in_free_failures_per_address;
  t.first_wait_ms = l.sign_in_first_wait_ms;
  t.max_wait_ms = l.sign_in_max_wait_ms;
  return t;
}

// The decoy gets the highest count of all accounts: with hashes of 100000 and 200000 iterations it
// uses 200000. When no account gives a count above 0, the default stands in.
int costliest_iterations(const Config& config) {
  int most = 0;
  for (const Account& a : config.accounts)
    most = std::max(most, password_hash_iterations(a.password_hash));
  return most > 0 ? most : default_hash_iterations;
}

/// The path info after the transcoder page ("…/transcoder.php/KEY"); empty without one.
std::string_view path_key(std::string_view path) {
  // A longer name without a slash after the page, or a slash with nothing behind it, gives an
  // empty key, and answer() then does not take the path for the transcoder's. The result is a view
  // into the caller's path.
  if (!path.starts_with(paths::transcoder_page)) return {};
  path.remove_prefix(paths::transcoder_page.size());
  return path.starts_with('/') ? path.substr(1) : std::string_view{};
}

}  // namespace

// The throttle limits and the decoy hash are worked out once, here. The media port comes as a
// function because it is asked for only when a page needs it.
WebService::WebService(const Config& config, Transcoder* transcoder, Clock clock,
                       std::function<int()> media_port)
    : config_(config),
      transcoder_(transcoder),
      clock_(std::move(clock)),
      media_port_(std::move(media_port)),
      throttle_(throttle_limits(config.limits)),
      decoy_hash_(decoy_password_hash(costliest_iterations(config))),
      worker_(std::make_unique<PasswordWorker>(&verdicts_, max_waiting_checks)) {}

// An empty key finds no account. The account's expiry and rights are not looked at, so a caller
// that depends on them must test them itself.
const Account* WebService::account_by_key(std::string_view key) const {
  // Every key is compared, so the time does not tell how many accounts come first.
  const Account* found = nullptr;
  for (const Account& a : config_.accounts) {
    if (constant_time_equals(a.account_key, key) && !key.empty()) found = &a;
  }
  return found;
}

// The callback must be called once on every path. For a sign-in it moves on into sign_in(), which
// may keep it until the password has been checked.
void WebService::handle(const http::Request& request, const http::ConnectionInfo& info,
                        http::Respond respond) {
  // Sign-in reads its fields from the body, so only POST is taken and credentials in a query are
  // never looked at.
  if (request.path == paths::sign_in) {
    if (request.method != "POST") return respond(http::error_response(405));
    return sign_in(request, info, std::move(respond));
  }
  respond(answer(request));
}

// The path is judged before the method: an unknown path gets 404 with any method, a known one gets
// 405 unless it is GET or HEAD. The last line serves what no branch took, so a path added to the
// known list without a branch of its own would be answered as a map.
http::Response WebService::answer(const http::Request& request) const {
  const std::string& path = request.path;
  const std::string_view key = path_key(path);
  const bool version_path =
      path == paths::version ||
      path == "/_vexa_standard/tools/transcoder/broadcaster_version_android.php";
  const bool viewer_path = path == paths::viewer_link || path == "/_vexa_standard/tools/flvplay" ||
                           path == "/_vexa_standard/tools/flvplay/index.php";
  const bool assist_path = path == paths::assist_link || path == "/_vexa_standard/tools/loupex" ||
                           path == "/_vexa_standard/tools/loupex/index.php";
  // handle() cuts the base path off unchecked, so is_media_path() has to hold first.
  if (viewer_ && ViewerWeb::is_media_path(path)) {
    if (!is_get(request)) return http::error_response(405);
    return viewer_->handle(request);
  }
  const bool known = path == "/" || path == paths::remote_rights ||
                     path == paths::transcoder_address || path == paths::transcoder_page ||
                     !key.empty() || version_path || viewer_path || assist_path ||
                     path == paths::static_map;
  if (!known) return http::error_response(404);
  if (!is_get(request)) return http::error_response(405);
  if (path == "/") return index_page();
  if (path == paths::remote_rights) return remote_rights(request);
  if (path == paths::transcoder_address) return transcoder_address(request);
  if (path == paths::transcoder_page || !key.empty()) return transcoder_page(request, key);
  if (version_path) return http::text_response(200, config_.version);
  if (viewer_path) return viewer_page(request);
  if (assist_path) return assist_page(request);
  return static_map(request);
}

// The cheap refusals come first, and only attempts that pass them cost a password derivation. An
// attempt made during a wait gets the same answer as a wrong password, so the reply does not show
// that the throttle is at work.
void WebService::sign_in(const http::Request& request, const http::ConnectionInfo& info,
                         http::Respond respond) {
  auto form = parse_form(request.body);
  if (!form) return respond(xml_response(refusal(SignInCode::bad_parameters)));
  auto action = field(*form, "a");
  auto user = field(*form, "i");
  auto password = field(*form, "p");
  // An empty name or password is a malformed request, not a failed attempt, and does not reach the
  // throttle.
  if (!action || *action != sign_in_action || !user || user->empty() || !password ||
      password->empty()) {
    return respond(xml_response(refusal(SignInCode::bad_parameters)));
  }
  // The text form of the address is the key both for the throttle and for the count of waiting
  // checks.
  std::string address = info.peer_address.toString().toStdString();
  // A name or an address that failed too often waits, and its attempts are not even checked.
  if (throttle_.wait_ms(address, *user, steady_ms()) > 0)
    return respond(xml_response(refusal(SignInCode::wrong_credentials)));
  // Stays null for an unknown name. The attempt still goes to the worker and is refused only in
  // the verdict, like a wrong password.
  const Account* account = nullptr;
  for (const Account& a : config_.accounts) {
    if (a.user == *user) account = &a;
  }
  // Looking up a new address creates an entry of 0. It is removed when the last check of the
  // address ends or when the worker takes none, so the map holds only addresses with checks
  // waiting. With 4 waiting, a fifth gets 503.
  if (checks_by_address_[address] >= max_checks_per_address)
    return respond(http::error_response(503));
  // Every attempt costs one derivation: an account's own hash, or the decoy for an unknown
  // name and for a clear-text password, so the time tells no name apart.
  const bool own_hash = account && !account->password_hash.empty();
  // Runs after sign_in() has returned, so it holds copies of the name, password, address and
  // callback. The account pointer and this object must still be valid then.
  auto verdict = [this, account, own_hash, user = *user, password = *password, address,
                  respond](bool matched) {
    // Gives the place back first, whatever the outcome.
    if (--checks_by_address_[address] <= 0) checks_by_address_.erase(address);
    // The worker's result counts only for an account's own hash. After a decoy check it means
    // nothing: an unknown name fails on the null account, and a clear-text password is compared
    // here.
    const bool ok =
        account && (own_hash ? matched : constant_time_equals(account->password, password));
    if (!ok) {
      throttle_.failed(address, user, steady_ms());
      return respond(xml_response(refusal(SignInCode::wrong_credentials)));
    }
    // Comes before the expiry test in sign_in_reply(), so a right password counts as a success
    // even for an expired account.
    throttle_.succeeded(user);
    respond(sign_in_reply(account));
  };
  // A false return means the check was not taken and no verdict will come, so the 503 is sent from
  // here. That works because the verdict holds a copy of the callback, not the callback itself.
  if (!worker_->check(own_hash ? account->password_hash : decoy_hash_, *password,
                      std::move(verdict))) {
    // Removes the entry of 0 that the limit test above may have created.
    if (checks_by_address_[address] == 0) checks_by_address_.erase(address);
    return respond(http::error_response(503));
  }
  // Counted only once the worker has taken the check. The verdict must not run inside check(): it
  // would lower 0 to -1 and erase the entry, and this line would then leave a 1 that no verdict
  // takes back.
  ++checks_by_address_[address];
}

// Expects an account whose password has been proved, so only its holder learns that it has
// expired.
http::Response WebService::sign_in_reply(const Account* account) const {
  if (account->expired) return xml_response(refusal(SignInCode::expired));

  const Application& app = config_.account_application(*account);
  std::string items;
  for (const Title& t : account->titles) {
    // Names are escaped here, so the finished list goes into the reply below as it stands.
    items += fmt::format(
        "<item><l_title>{}</l_title><s_name>{}</s_name><is_live_mp4>{}</is_live_mp4></item>",
        xml_escape(t.l_title), xml_escape(t.s_name), t.is_live_mp4 ? "true" : "false");
  }
  // With sessions, each reply opens a new one and puts its secret into the application name;
  // transcoder_page() splits that off again. Without sessions the plain name is sent.
  return xml_response(fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>ok</status>"
      "<host>{}</host><host_secure>{}</host_secure><app>{}</app><api_key>{}</api_key>"
      "<num_lives>{}</num_lives><live_list>{}</live_list></response>\n",
      xml_escape(config_.host()), xml_escape(config_.host_secure()),
      xml_escape(sessions_ ? media::session_application(sessions_->open(account->user), app.publish)
                           : app.publish),
      xml_escape(account->account_key), account->titles.size(), items));
}

// The key and the user name must belong to the same account. Every refusal is the same "error", so
// the answer does not tell an unknown key from a missing right.
http::Response WebService::remote_rights(const http::Request& request) const {
  const FormFields q = query_fields(request);
  const Account* account = account_by_key(field(q, "a").value_or(""));
  const std::string user = field(q, "i").value_or("");
  const bool granted =
      account && account->remote_assist && !account->expired && account->user == user;
  return http::text_response(200, granted ? "true" : "error");
}

// The address handed out ends in the account's key, which transcoder_page() demands before it
// starts anything. The right is tested before maintenance, so an account without it gets "error"
// in either case.
http::Response WebService::transcoder_address(const http::Request& request) const {
  const Account* account = account_by_key(field(query_fields(request), "a").value_or(""));
  if (!account || !account->transcoder || account->expired)
    return http::text_response(200, "error");
  if (config_.transcoder_maintenance) return http::text_response(200, "maintenance");
  return http::text_response(200, fmt::format("http://{}{}/{}", config_.web_address(),
                                              paths::transcoder_page, account->account_key));
}

// A conversion starts only after three tests: the key in the path belongs to an account with the
// right, the parameters describe a conversion this service offers, and the title is the key
// holder's own. The last two fail with the same 400 page.
http::Response WebService::transcoder_page(const http::Request& request,
                                           std::string_view key) const {
  const FormFields q = query_fields(request);
  auto tr = field(q, "tr");
  if (!tr) {
    return page_response(200, "Transcoder", fmt::format("<p>{}</p>", transcoder_probe_reply));
  }
  // The address the account was given carries its key; nobody else starts a conversion.
  const Account* owner = account_by_key(key);
  if (!owner || owner->expired || !owner->transcoder)
    return page_response(403, "Transcoder", "<p>this address does not start conversions</p>");
  // A missing parameter reads as an empty string and is left to the tests below.
  auto value = [&](const char* key) { return field(q, key).value_or(""); };
  // A signed-in client names its applications with its session's secret in front.
  const media::ApplicationName source = media::split_application_name(value("oa"));
  // From here on the names are compared without the session's secret, which is looked at
  // separately.
  const media::ApplicationName target = media::split_application_name(value("ea"));
  const std::string os = value("os"), oa = source.name, oc = value("oc");
  const std::string es = value("es"), ea = target.name, ec = value("ec");
  // Null without sessions, without a secret in the target's name, or when the secret belongs to no
  // session.
  const std::string* session_user =
      sessions_ && !target.secret.empty() ? sessions_->user_of(target.secret) : nullptr;
  // One secret is enough to demand a session. A request with a secret in only one of the two names
  // is refused below, because the two must be equal.
  const bool session_named = !source.secret.empty() || !target.secret.empty();
  auto is_our_host = [&](const std::string& h) {
    return h == config_.host() || h == config_.host_secure();
  };

  // Only conversions this service would offer: between its own applications, from the
  // "_flv" stream of a configured MP4 title into that title's stream.
  const Application* app = config_.application(ea);
  // The application is tested for null before its live name is read. For a target stream "live1"
  // the source must be exactly "live1_flv".
  bool valid = (*tr == "transcode" || *tr == "transrate") && is_our_host(os) && is_our_host(es) &&
               app && oa == app->live_name() && is_safe_name(ec) && oc == ec + "_flv";
  // Well-formed parameters are not enough: the result starts again at false until a configured MP4
  // title matches.
  if (valid) {
    valid = false;
    for (const Account& a : config_.accounts) {
      // Accounts can share an application, so the search goes on past one that does not fit.
      if (config_.account_application(a).publish != ea) continue;
      // Secrets that name no session, or another account's, convert nothing.
      if (session_named &&
          (source.secret != target.secret || session_user == nullptr || *session_user != a.user))
        continue;
      for (const Title& t : a.titles) {
        if (t.is_live_mp4 && t.s_name == ec) valid = true;
      }
    }
  }
  if (!valid) return page_response(400, "Transcoder", "<p>invalid transcoder parameters</p>");
  // And only the key holder's own streams.
  bool owned = config_.account_application(*owner).publish == ea;
  // The search above accepts a title of any account on the application. If A and B share one, B's
  // key with A's title gets past it and is stopped here.
  bool own_title = false;
  for (const Title& t : owner->titles) own_title = own_title || (t.is_live_mp4 && t.s_name == ec);
  if (!owned || !own_title)
    return page_response(400, "Transcoder", "<p>invalid transcoder parameters</p>");

  // The names go in without the session's secrets; the transcoder gives each run one-time keys of
  // its own.
  TranscodeJob job{*tr == "transcode" ? ConversionKind::transcode : ConversionKind::transrate, oa,
                   oc, ea, ec};
  // Without a transcoder the answer is the same as for a missing ffmpeg.
  const StartOutcome outcome = transcoder_ ? transcoder_->start(job) : StartOutcome::no_ffmpeg;
  const std::string what =
      fmt::format("<p>{} <code>{}/{}</code> to <code>{}/{}</code></p>", html_escape(*tr),
                  html_escape(oa), html_escape(oc), html_escape(ea), html_escape(ec));
  // No default branch, so a compiler can warn when an outcome is added; a value outside the list
  // ends in the 500 below.
  switch (outcome) {
    case StartOutcome::started:
    case StartOutcome::restarted:
      return page_response(200, "Transcoder started", what);
    case StartOutcome::no_ffmpeg:
      return page_response(503, "Transcoder unavailable", what + "<p>ffmpeg is not installed.</p>");
    case StartOutcome::no_media_port:
      return page_response(503, "Transcoder unavailable",
                           what + "<p>No media listener is running.</p>");
    case StartOutcome::too_many:
      return page_response(503, "Transcoder busy",
                           what + "<p>Too many conversions are running.</p>");
  }
  return http::error_response(500);
}

// With a ViewerWeb set, the browser player's page answers. Otherwise this builds a plain page with
// an ffplay command, after the same steps: read the link, find the account, find the title.
http::Response WebService::viewer_page(const http::Request& request) const {
  if (viewer_) return viewer_->page(link_parameter(request));
  auto result = parse_viewer_link(link_parameter(request), clock_());
  if (!result.link) return link_error_page(result.error, "viewer");
  const ViewerLink& link = *result.link;
  const Account* account = account_by_key(link.account_key);
  const Title* title = nullptr;
  if (account) {
    for (const Title& t : account->titles) {
      if (t.s_name == link.stream) title = &t;
    }
  }
  // An unknown account and an unknown stream end in the same page.
  if (!title)
    return page_response(404, "Unknown live",
                         "<p>This viewer link names no live of this service.</p>");
  const Application& app = config_.account_application(*account);
  // The link's viewer token lets the player in until the link expires.
  std::string play = fmt::format("rtmp://{}:{}/{}/{}", config_.host(), media_port_(),
                                 app.receive_name(), title->s_name);
  // Without a configured secret the address carries no token.
  if (!config_.viewer_token_secret.empty()) {
    play += "?token=" + sign_viewer_token(config_.viewer_token_secret,
                                          {account->user, title->s_name, link.expiry_s});
  }
  return page_response(
      200, title->l_title,
      fmt::format("<p>Live <code>{}</code>, security <code>{}</code>, open until {} UTC.</p>"
                  "<p>Play it with <code>ffplay {}</code></p>",
                  html_escape(title->s_name), html_escape(link.security),
                  html_escape(utc_text(link.expiry_s)), html_escape(play)));
}

// The channel and the expiry come from the link itself, and no account is looked up.
http::Response WebService::assist_page(const http::Request& request) const {
  auto result = parse_assist_link(link_parameter(request), clock_());
  if (!result.link) return link_error_page(result.error, "remote-assist");
  // The "&" in this address is escaped when it goes into the href, and the browser turns it back
  // before following the link.
  const std::string launch =
      fmt::format("vexaencoder://tokench={}&sname={}", result.link->channel, config_.web_address());
  return page_response(
      200, "Remote assistance",
      fmt::format("<p>Channel {}, open until {} UTC.</p><p><a href=\"{}\">Open the encoder on this "
                  "channel</a></p>",
                  result.link->channel, html_escape(utc_text(result.link->expiry_s)),
                  html_escape(launch)));
}

// A key is asked for only when one is configured. Missing fields go on as empty strings, and
// make_static_map_request() decides whether they will do.
http::Response WebService::static_map(const http::Request& request) const {
  const FormFields q = query_fields(request);
  if (!config_.map_key.empty() &&
      !constant_time_equals(config_.map_key, field(q, "key").value_or(""))) {
    return http::error_response(403);
  }
  auto map =
      make_static_map_request(field(q, "center").value_or(""), field(q, "zoom").value_or(""),
                              field(q, "size").value_or(""), field(q, "markers").value_or(""));
  if (!map) return http::error_response(400);
  // Told only of requests that passed the key and the parameter tests, and before the picture is
  // drawn.
  if (on_map) on_map(field(q, "center").value_or(""), map->width, map->height);
  // The size is given when the bytes are copied below, because a PNG contains zero bytes at which
  // a plain C string would end.
  const QByteArray png = render_static_map(*map);
  http::Response r =
      http::text_response(200, std::string(png.constData(), static_cast<std::size_t>(png.size())));
  // Replaces the type text_response() set, so it must come after that call.
  r.content_type = "image/png";
  return r;
}

// Needs no key and shows nothing but the configured web address.
http::Response WebService::index_page() const {
  return page_response(200, "vexa-devserver",
                       fmt::format("<p>Sign in with the server address <code>{}</code>.</p>",
                                   html_escape(config_.web_address())));
}

}  // namespace devserver
