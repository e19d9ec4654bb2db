/*
 * Serves the browser page of a viewer link and the scripts and media that page loads. page() reads
 * the link, finds its account and title, and signs a token that goes into the page's data
 * attributes. Status, HTTP-FLV and HLS requests bring such a token back as "t"; grant_of() turns
 * it into a Grant, and the media methods work from that alone. The hub supplies the stream state
 * and the media; without one, status still answers and the media paths give 404.
 */
#include "devserver/web/viewer_web.hpp"

#include <QMetaObject>
#include <QTimer>

#include <fmt/format.h>

#include "devserver/base/secret.hpp"
#include "devserver/base/text_codec.hpp"
#include "devserver/viewer/viewer_assets.hpp"
#include "devserver/web/share_link.hpp"

namespace devserver {
namespace {

using http::Request;
using http::Response;

constexpr std::string_view page_csp =
    "default-src 'none'; script-src 'self'; connect-src 'self'; media-src 'self' blob:; "
    "worker-src 'self' blob:; style-src 'unsafe-inline'; img-src 'self' data:";

// Both the page and the status reply name the picture through this function, so they agree for the
// same StreamInfo. A value outside the enumerators also ends as "none".
const char* video_name(const viewer::StreamInfo& info) {
  switch (info.video) {
    case viewer::VideoKind::h264:
      return "h264";
    case viewer::VideoKind::spark:
      // Converted to H.264 for browsers where this server can.
      return info.playable ? "spark" : "other";
    case viewer::VideoKind::other:
      return "other";
    case viewer::VideoKind::none:
      break;
  }
  return "none";
}

// Only the title is escaped here. The body goes in as it stands, so the caller must escape any
// outside text in it. The doubled braces are how fmt writes the single ones CSS needs.
std::string japanese_page(std::string_view title, std::string_view body_html) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>{0}</title><style>body{{font-family:sans-serif;margin:1em auto;max-width:56em;"
      "padding:0 1em}}video{{width:100%;max-width:640px;background:#000}}"
      "#status{{font-weight:bold}}.note{{color:#555}}</style></head><body><h1>{0}</h1>\n{1}\n"
      "</body></html>\n",
      html_escape(title), body_html);
}

Response page_response(int status, std::string_view title, std::string_view body_html) {
  Response r = http::html_response(status, japanese_page(title, body_html));
  return r;
}

// With long_lived, caches may keep the script for 86400 seconds, one day. The player packages are
// sent that way, the page's own script is not.
Response script_response(std::string text, bool long_lived) {
  Response r = http::text_response(200, std::move(text));
  r.content_type = "text/javascript; charset=utf-8";
  if (long_lived) r.cache_control = "public, max-age=86400";
  return r;
}

// An empty key finds nothing, even if an account's key is empty. The result points into
// config.accounts, so it holds only while that list is unchanged.
const Account* account_with_key(const Config& config, std::string_view key) {
  // Every key is compared, so the time does not tell how many accounts come first.
  const Account* found = nullptr;
  for (const Account& a : config.accounts) {
    if (constant_time_equals(a.account_key, key) && !key.empty()) found = &a;
  }
  return found;
}

// Names must match exactly; the first title with the name is taken.
const Title* title_of(const Account& account, std::string_view stream) {
  for (const Title& t : account.titles) {
    if (t.s_name == stream) return &t;
  }
  return nullptr;
}

// The distance from the first application, so the third one gives 2. This works only because
// account_application() refers to an element of config.applications; a reference to a copy would
// make the subtraction meaningless.
int group_of(const Config& config, const Account& account) {
  const Application& app = config.account_application(account);
  return static_cast<int>(&app - config.applications.data());
}

/// The hub's view of one HTTP-FLV response body.
class BodySink final : public viewer::ViewerSink {
 public:
  // The sink shares ownership of the body, so the body lives at least as long as the sink does.
  explicit BodySink(std::shared_ptr<http::BodyStream> body) : body_(std::move(body)) {}
  void send(std::span<const std::uint8_t> bytes) override { body_->write(bytes); }
  std::size_t queued_bytes() const override { return body_->queued_bytes(); }
  void close() override { body_->close(); }

 private:
  std::shared_ptr<http::BodyStream> body_;
};

}  // namespace

// The config is kept by reference and the hub by pointer, so both must outlive this object.
ViewerWeb::ViewerWeb(const Config& config, viewer::ViewerHub* hub, std::string players_dir,
                     Clock clock)
    : config_(config),
      token_key_(config.viewer_token_secret),
      hub_(hub),
      players_dir_(std::move(players_dir)),
      clock_(std::move(clock)) {}

// handle() relies on this test: it cuts the base path off without looking and takes a name it does
// not know for a segment. A new media path therefore needs an entry here and a branch there.
bool ViewerWeb::is_media_path(std::string_view path) {
  if (!path.starts_with(paths::viewer_base)) return false;
  path.remove_prefix(paths::viewer_base.size());
  return path == "viewer.js" || path == "player/mpegts.js" || path == "player/hls.js" ||
         path == "status" || path == "live.flv" || path == "live.m3u8" || path.starts_with("seg/");
}

// An expired link gets 410 and an unreadable one 400. An unknown account and an unknown stream
// share one 404 page, so the reply does not tell which of them was wrong.
Response ViewerWeb::page(std::string_view p) const {
  auto result = parse_viewer_link(p, clock_());
  if (!result.link) {
    if (result.error == LinkError::expired) {
      return page_response(
          410, "視聴期限切れ",
          "<p>このリンクの視聴期限が過ぎました。新しいリンクを配信者にお尋ねください。</p>");
    }
    return page_response(400, "無効なリンク", "<p>このリンクは読み取れません。</p>");
  }
  // This refers into result, which must stay in scope as long as link is used.
  const ViewerLink& link = *result.link;
  const Account* account = account_with_key(config_, link.account_key);
  const Title* title = account ? title_of(*account, link.stream) : nullptr;
  if (!title)
    return page_response(404, "配信が見つかりません", "<p>このリンクの配信はありません。</p>");

  // The token names the user, not the account key, so the key never reaches the page. It takes
  // over the link's own expiry instead of starting a new period.
  const std::string token = token_key_.sign({account->user, title->s_name, link.expiry_s});
  const std::string base(paths::viewer_base);
  // What the first status poll would say, so that a page opened on air starts at once.
  const viewer::StreamInfo info =
      hub_ ? hub_->info({group_of(config_, *account), title->s_name}) : viewer::StreamInfo{};
  // The security choice as the share window lists it; another value as it stands.
  const std::string security = link.security == "0"   ? "誰でも視聴可"
                               : link.security == "1" ? "パスワード付き"
                                                      : link.security;
  // The security text may come straight from the link, so it is escaped like the token;
  // page_response() escapes the title.
  Response r = page_response(
      200, title->l_title,
      fmt::format("<video id=\"video\" autoplay playsinline controls></video>\n"
                  "<p id=\"status\" role=\"status\">配信開始をお待ちください。</p>\n"
                  "<p><button id=\"sound\" hidden>音声を出す</button></p>\n"
                  "<p class=\"note\">セキュリティ: <span id=\"security\">{}</span> ・ 視聴期限: "
                  "<span id=\"expiry\">{}</span></p>\n"
                  "<script src=\"{}player/mpegts.js\"></script>\n"
                  "<script src=\"{}viewer.js\" data-token=\"{}\" data-status=\"{}status\" "
                  "data-flv=\"{}live.flv\" data-hls=\"{}live.m3u8\" data-hlsjs=\"{}player/hls.js\" "
                  "data-expiry=\"{}\" data-on-air=\"{}\" data-video=\"{}\" "
                  "data-audio=\"{}\"></script>",
                  html_escape(security), link.expiry_s, base, base, html_escape(token), base, base,
                  base, base, link.expiry_s, info.on_air, video_name(info), info.audio));
  // The page's own address holds the link, and no-referrer keeps it out of the requests the page
  // makes. The assignment replaces the whole header list, so a further header belongs inside these
  // braces.
  r.headers = {{"Content-Security-Policy", std::string(page_csp)},
               {"Referrer-Policy", "no-referrer"}};
  return r;
}

// A missing "t" or an unreadable query is checked as an empty token, and every failure leaves
// refusal at 403. The Grant points into config_, so it is meant for use within the request.
std::optional<ViewerWeb::Grant> ViewerWeb::grant_of(const Request& request, int& refusal) const {
  refusal = 403;
  const FormFields q = parse_form(request.query).value_or(FormFields{});
  const TokenCheck check = token_key_.check(field(q, "t").value_or(""), clock_());
  if (!check.grant) return std::nullopt;
  // The account and the title must still be there.
  for (const Account& a : config_.accounts) {
    // The first account with the user name decides: if it no longer has the title, the search ends
    // and no later account is tried.
    if (a.user != check.grant->user) continue;
    const Title* t = title_of(a, check.grant->stream);
    if (!t) break;
    return Grant{&a, t, {group_of(config_, a), t->s_name}, check.grant->expiry_s};
  }
  return std::nullopt;
}

// Call only with a path that is_media_path() accepted. The scripts need no token; everything after
// them does. Status is answered before the hub is tested, and the methods below that test use hub_
// without checking it again.
Response ViewerWeb::handle(const Request& request) const {
  std::string_view path = request.path;
  path.remove_prefix(paths::viewer_base.size());
  if (path == "viewer.js") return script_response(std::string(viewer::viewer_page_script()), false);
  if (path.starts_with("player/")) {
    // Drops the 7 characters of "player/", so "player/hls.js" asks for "hls.js".
    auto script = viewer::player_script(players_dir_, path.substr(7));
    if (!script) return http::error_response(404);
    return script_response(std::move(*script), true);
  }
  int refusal = 403;
  auto grant = grant_of(request, refusal);
  if (!grant) return http::error_response(refusal);
  if (path == "status") return status(*grant);
  if (!hub_) return http::error_response(404);
  if (path == "live.flv") return flv(*grant);
  if (path == "live.m3u8") {
    // The query is read again because the playlist needs the token's text, which the Grant does
    // not hold.
    const FormFields q = parse_form(request.query).value_or(FormFields{});
    return playlist(*grant, field(q, "t").value_or(""));
  }
  // Only "seg/" names are left here, so dropping 4 characters leaves the segment's name.
  return segment(*grant, path.substr(4));
}

// The JSON is written by hand; video_name() gives only fixed words, so its string needs no
// escaping.
Response ViewerWeb::status(const Grant& g) const {
  const viewer::StreamInfo info = hub_ ? hub_->info(g.key) : viewer::StreamInfo{};
  Response r = http::text_response(
      200, fmt::format("{{\"on_air\":{},\"video\":\"{}\",\"audio\":{},\"expiry\":{}}}\n",
                       info.on_air, video_name(info), info.audio, g.expiry_s));
  r.content_type = "application/json";
  return r;
}

// A stream that cannot be played is refused with 404 here. Inside open_stream only the body is
// left to act on, so a viewer the hub turns down with id 0 just has it closed.
Response ViewerWeb::flv(const Grant& g) const {
  const viewer::StreamInfo info = hub_->info(g.key);
  if (!info.playable) return http::error_response(404);
  Response r;
  r.content_type = "video/x-flv";
  r.cache_control = "no-store";
  // Copies for the callback, which can run after the Grant is gone. It holds neither this object
  // nor the Grant, but the hub must outlive it.
  viewer::ViewerHub* hub = hub_;
  const auto key = g.key;
  const std::int64_t expiry_s = g.expiry_s;
  r.open_stream = [hub, key, expiry_s](std::shared_ptr<http::BodyStream> body) {
    const auto id = hub->add_flv_viewer(key, expiry_s, std::make_shared<BodySink>(body));
    if (id == 0) {
      body->close();
      return;
    }
    // Set only once the id is known, since removing the viewer needs it.
    body->on_closed = [hub, id] {
      // Later: the connection's own signal handler is on the stack, perhaps the hub's too.
      QTimer::singleShot(0, [hub, id] { hub->remove_viewer(id); });
    };
  };
  return r;
}

// The token goes to the hub as a ready query suffix, because segment requests pass through
// grant_of() too and need their own "t".
Response ViewerWeb::playlist(const Grant& g, const std::string& token) const {
  auto text = hub_->hls_playlist(g.key, "?t=" + token);
  if (!text) return http::error_response(404);
  Response r;
  r.shared_body = std::move(text);
  r.content_type = "application/vnd.apple.mpegurl";
  // A live playlist keeps changing, so a cache must ask again before it reuses one.
  r.cache_control = "no-cache";
  return r;
}

Response ViewerWeb::segment(const Grant& g, std::string_view name) const {
  auto seg = hub_->hls_segment(g.key, name);
  if (!seg) return http::error_response(404);
  Response r;
  r.shared_body = seg->bytes;
  r.body_file = seg->file;
  r.content_type = "video/mp2t";
  // A segment never changes: a cache in front serves it to every viewer from one fetch.
  r.cache_control = "public, max-age=60, immutable";
  return r;
}

}  // namespace devserver
