// Viewers in a real browser: the client broadcasts with its synthetic camera and microphone,
// the share window makes the viewer link, and headless Chromium opens it. What a viewer sees
// is checked off the page: the wait before the broadcast, the picture (the camera's burnt-in
// clock read off every frame, which also gives the glass-to-glass latency), the size, the
// sound, a broadcaster who reconnects, and links that must give no media.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <regex>

#include "share/share_links.hpp"
#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/broadcast_e2e/real_client.hpp"
#include "tests/viewer_e2e/browser.hpp"
#include "tests/viewer_e2e/nginx_cache.hpp"
#include "tests/viewer_e2e/nginx_hls.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using json = nlohmann::json;

constexpr const char* waiting_text = "配信開始をお待ちください";

// A number of a probe's answer; 0 where the page has none.
double num(const json& answer, const char* key) {
  auto it = answer.find(key);
  return it != answer.end() && it->is_number() ? it->get<double>() : 0.0;
}

// A text of a probe's answer; empty where the page has none (null).
std::string text(const json& answer, const char* key) {
  auto it = answer.find(key);
  return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class ViewerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    server = std::make_unique<DevserverProcess>(VEXA_DEVSERVER, dir.path().toStdString());
    ASSERT_TRUE(browser.start(kind())) << browser.error();
  }

  virtual BrowserKind kind() const { return BrowserKind::chromium; }

  void serve() { ASSERT_TRUE(server->start({{"朝の会議", "live_a", false}})) << server->log(); }

  // Signs in (remembered) and waits for the connect button; not connected yet.
  void sign_in() {
    c.start();
    ASSERT_TRUE(wait_for([&] { return c.el("window_fast/webconnec_mc").reachable(); }, 10000));
    auto& window = c.el("window_fast");
    window["server_url"].set_text(server->web_address());
    window["userId"].set_text(server->user());
    window["Passwordtext"].set_text(server->password());
    ui::user_click(*c.screen, "window_fast/webconnec_mc");
    ASSERT_TRUE(wait_for([&] { return c.el("connectButton_mc").reachable(); }, 20000))
        << c.el("prompt").text();
  }

  // The viewer link as the share window hands it to the clipboard (subject, line break, link).
  std::string viewer_link_from_share_window() {
    // The monitor button opens it in its "option" state, which the window's activation sets;
    // the client here has no window to activate, so the window is opened as that press does.
    if (c.el(el::doSubscribe_mc).state() == el::doSubscribe_mc.option.name) {
      ui::user_click(*c.screen, "doSubscribe_mc");
    } else {
      c.app.share.window.mail_and_copyopen();
    }
    EXPECT_TRUE(c.el("mail_and_copy_window").visible());
    c.el("mail_and_copy_window/secure_mc").set_selected_index(1);
    ui::user_click(*c.screen, "mail_and_copy_window/player_url_bt");
    ui::user_click(*c.screen, "mail_and_copy_window/clipcopy_bt");
    const std::string copied = c.platform.clipboard.text();
    const auto line_break = copied.find('\n');
    return line_break == std::string::npos ? "" : copied.substr(line_break + 1);
  }

  // A link made as the share window makes it, but as if pressed at another time.
  std::string viewer_link_ending_in(double seconds) {
    ShareInputs in;
    in.kind = LinkKind::viewer;
    in.limit_minutes = 30;
    in.now_ms = (QDateTime::currentSecsSinceEpoch() + seconds - 30 * 60) * 1000.0;
    in.apikey = c.st().apikey;
    in.stream_name = "live_a";
    in.secure_choice = "0";
    in.title_label = "朝の会議";
    in.server_address = server->web_address();
    return make_share_link(in).link;
  }

  void broadcast() {
    c.st().rtmp_ports = {server->rtmp_ports()[0], server->rtmp_ports()[1]};
    ui::user_click(*c.screen, "connectButton_mc");
    ASSERT_TRUE(wait_for(
        [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name; },
        30000))
        << c.el("prompt").text();
    ui::user_click(*c.screen, "doPublish_mc");
    ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  }

  void stop_broadcast() {
    ui::user_click(*c.screen, "doPublish_mc");
    ASSERT_TRUE(wait_for(
        [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name; },
        20000));
  }

  // Probes until `pred` holds for the answer (at most timeout_ms); the last answer.
  json probe_until(const std::function<bool(const json&)>& pred, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    json p;
    do {
      p = browser.ask("probe");
      if (pred(p)) break;
      wait_for([] { return false; }, 200);
    } while (t.elapsed() < timeout_ms);
    return p;
  }

  struct Figures {
    double latency_ms = 0;        // median, glass to glass, once playing
    double first_picture_ms = 0;  // from the page's start to the first camera frame shown
  };
  // Opens a page and measures it over `seconds` of playing.
  Figures measure(const std::string& url, int seconds) {
    Figures f;
    if (!browser.ask("open " + url).value("ok", false)) return f;
    json p = probe_until([&](const json& a) { return plays(a); }, 20000);
    if (!plays(p)) return f;
    const std::size_t before = p.value("latencies", std::vector<double>{}).size();
    wait_for([] { return false; }, seconds * 1000);
    p = browser.ask("probe");
    std::vector<double> all = p.value("latencies", std::vector<double>{});
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())));
    f.latency_ms = median(all);
    f.first_picture_ms = num(p, "firstStampMs");
    return f;
  }

  // Plays: the video's time runs on and the camera's frames show.
  bool plays(const json& p) {
    return num(p, "stamps") > 10 && num(p, "currentTime") > 0.5 &&
           !(p.contains("paused") && p["paused"].is_boolean() ? p["paused"].get<bool>() : true);
  }

  // The page flow every browser gets: opened before the broadcast, the link's page waits (with
  // the security choice and no secret), starts by itself on air and plays the camera's picture
  // and sound at the broadcast's size through the low-latency path. `last` is the last probe,
  // `latency_ms` the median glass-to-glass latency over 3 seconds of frames; the page is saved
  // as `shot` when screenshots are asked for.
  void watch_from_before_air(const std::string& link, const std::string& shot, json& last,
                             double& latency_ms) {
    ASSERT_TRUE(browser.ask("open " + link).value("ok", false));
    json p = browser.ask("probe");
    EXPECT_EQ(text(p, "state"), "waiting");
    EXPECT_NE(text(p, "status").find(waiting_text), std::string::npos) << text(p, "status");
    const std::string html = text(p, "html");
    EXPECT_NE(html.find("パスワード付き"), std::string::npos);  // the security choice "1"
    for (const std::string& secret :
         {c.st().apikey, server->password(), DevserverProcess::monitor_key()})
      EXPECT_EQ(html.find(secret), std::string::npos) << secret;

    ASSERT_NO_FATAL_FAILURE(broadcast());
    p = probe_until([&](const json& a) { return plays(a); }, 20000);
    ASSERT_TRUE(plays(p)) << p.dump().substr(0, 600) << "\n" << server->log();
    EXPECT_EQ(text(p, "player"), "mpegts.js");
    const platform::CaptureMode mode = c.st().camera->mode();
    EXPECT_EQ(num(p, "width"), mode.width);
    EXPECT_EQ(num(p, "height"), mode.height);

    // Glass to glass: the camera's clock against the browser's, over the frames of 3 seconds.
    const std::size_t before = p.value("latencies", std::vector<double>{}).size();
    wait_for([] { return false; }, 3000);
    last = browser.ask("probe");
    std::vector<double> latencies = last.value("latencies", std::vector<double>{});
    latencies.erase(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(before, latencies.size())));
    ASSERT_GT(latencies.size(), 30u) << last.dump().substr(0, 300);
    latency_ms = median(latencies);
    // The sound over those seconds, through the page's analyser.
    EXPECT_GT(num(last, "audioPeak"), 0.01)
        << text(last, "audioError") << " audio context " << text(last, "audioState")
        << " has audio " << last.value("hasAudio", json()).dump();
    // The camera's picture of now, not of a while ago (the figure itself is the benchmark's).
    EXPECT_GT(latency_ms, 0);
    EXPECT_LT(latency_ms, 5000);
    // The page's look is saved only when asked (scripts/screenshots.sh): a suite run leaves the
    // checkout as it found it.
    if (const char* shots = std::getenv("VEXA_SHOTS_DIR"); shots && *shots) {
      const json saved = browser.ask("screenshot " + std::string(shots) + "/" + shot);
      EXPECT_TRUE(saved.value("ok", false)) << saved.dump();
    }
  }

  static std::string token_of(const std::string& html) {
    std::smatch m;
    return std::regex_search(html, m, std::regex("data-token=\"([^\"]+)\"")) ? m[1].str() : "";
  }

  std::string page_base() const {
    return "http://" + server->web_address() + "/_vexa_standard/tools/flvplay/";
  }

  QTemporaryDir dir;
  std::unique_ptr<DevserverProcess> server;
  Browser browser;
  RealClient c;
};

TEST_F(ViewerE2E, TheShareWindowsViewerLinkPlaysTheBroadcastInChromium) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const std::string link = viewer_link_from_share_window();
  ASSERT_NE(link.find("/_vexa_standard/tools/flvplay/?p="), std::string::npos) << link;

  json p;
  double latency_ms = 0;
  ASSERT_NO_FATAL_FAILURE(watch_from_before_air(link, "viewer_page.png", p, latency_ms));
  RecordProperty("flv_latency_median_ms", std::to_string(static_cast<int>(latency_ms)));
  EXPECT_GT(num(p, "decodedAudioBytes"), 0) << p.dump().substr(0, 300);

  // The broadcaster goes off air and back: the same page plays again without a reload.
  ASSERT_NO_FATAL_FAILURE(stop_broadcast());
  p = probe_until([](const json& a) { return text(a, "state") != "playing"; }, 10000);
  EXPECT_EQ(text(p, "state"), "resumed");
  const double frames_before = num(p, "frames");
  ui::user_click(*c.screen, "doPublish_mc");
  p = probe_until(
      [&](const json& a) {
        return text(a, "state") == "playing" && num(a, "frames") > frames_before + 30;
      },
      20000);
  EXPECT_GT(num(p, "frames"), frames_before + 30) << text(p, "status");

  // A viewer who opens the page on air sees a picture (from the kept key frame on).
  std::vector<double> first_picture_ms;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(browser.ask("open " + link).value("ok", false));
    p = probe_until([](const json& a) { return !a["firstStampMs"].is_null(); }, 10000);
    ASSERT_FALSE(p["firstStampMs"].is_null()) << text(p, "status");
    first_picture_ms.push_back(p["firstStampMs"].get<double>());
  }
  RecordProperty("flv_first_picture_median_ms",
                 std::to_string(static_cast<int>(median(first_picture_ms))));
  stop_broadcast();
}

// The client's Sorenson Spark picture, which no browser decodes, plays as H.264 converted in
// the server, on both paths: the camera's own frames at the camera's size.
TEST_F(ViewerE2E, ASparkBroadcastPlaysInChromiumOnBothPaths) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const std::string link = viewer_link_from_share_window();
  c.st().rtmp_ports = {server->rtmp_ports()[0], server->rtmp_ports()[1]};
  ui::user_click(*c.screen, "connectButton_mc");
  ASSERT_TRUE(wait_for([&] { return c.el("doPublish_mc").state() == "broadcast_start"; }, 30000))
      << c.el("prompt").text();
  ui::user_click(*c.screen, "setup_mc");
  ui::user_click(*c.screen, "window3/syousai_mode");
  ASSERT_TRUE(ui::user_choose(*c.screen, "window3/video_codec", 0));
  ASSERT_NE(c.el("window3/video_codec").selected_item(), nullptr);
  ASSERT_EQ(c.el("window3/video_codec").selected_item()->data, "Sorenson");
  ui::user_click(*c.screen, "window3/doSeting");
  ui::user_click(*c.screen, "doPublish_mc");
  ASSERT_EQ(c.el("doPublish_mc").state(), "broadcast_stop");

  const platform::CaptureMode mode = c.st().camera->mode();
  for (const char* path : {"flv", "hls"}) {
    ASSERT_TRUE(browser.ask("open " + link + "&player=" + path).value("ok", false));
    // Its time runs on past the first seconds (a page made before the first sound remakes
    // its player once, starting its time again).
    json p =
        probe_until([&](const json& a) { return plays(a) && num(a, "currentTime") > 2.5; }, 20000);
    ASSERT_TRUE(plays(p)) << path << " " << p.dump().substr(0, 600) << "\n" << server->log();
    EXPECT_GT(num(p, "currentTime"), 2.5) << path;
    EXPECT_NE(text(p, "html").find("data-video=\"spark\""), std::string::npos) << path;
    EXPECT_EQ(num(p, "width"), mode.width) << path;
    EXPECT_EQ(num(p, "height"), mode.height) << path;
    // The camera's clock read off the frames: its picture, of now.
    const std::vector<double> latencies = p.value("latencies", std::vector<double>{});
    ASSERT_GT(latencies.size(), 10u) << path;
    EXPECT_LT(median(latencies), 5000) << path;
    RecordProperty(std::string("spark_") + path + "_latency_median_ms",
                   std::to_string(static_cast<int>(median(latencies))));
  }
  RecordProperty("spark_camera_mode", std::to_string(mode.width) + "x" +
                                          std::to_string(mode.height) + "@" +
                                          std::to_string(mode.fps));
  stop_broadcast();
}

// The same page flow in Debian's firefox-esr, which plays H.264 and AAC through the system's
// libavcodec. Firefox has no decoded-bytes count: the sound is the analyser's.
class FirefoxViewerE2E : public ViewerE2E {
  BrowserKind kind() const override { return BrowserKind::firefox; }
};

TEST_F(FirefoxViewerE2E, TheShareWindowsViewerLinkPlaysTheBroadcastInFirefox) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const std::string link = viewer_link_from_share_window();
  json p;
  double latency_ms = 0;
  ASSERT_NO_FATAL_FAILURE(watch_from_before_air(link, "viewer_page_firefox.png", p, latency_ms));
  RecordProperty("firefox_flv_latency_median_ms", std::to_string(static_cast<int>(latency_ms)));
  stop_broadcast();
}

TEST_F(ViewerE2E, LinksThatAreExpiredForgedOrRunOutGiveNoMedia) {
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(broadcast());

  // Expired before it was opened.
  ASSERT_TRUE(browser.ask("open " + viewer_link_ending_in(-60)).value("ok", false));
  json p = browser.ask("probe");
  EXPECT_EQ(text(p, "state"), "");  // no player on the page
  EXPECT_NE(text(p, "html").find("視聴期限"), std::string::npos) << text(p, "html");

  // A link that runs out while it plays: cut off within a few seconds of its end.
  const std::int64_t expiry_s = QDateTime::currentSecsSinceEpoch() + 6;
  const std::string link = viewer_link_ending_in(6);
  ASSERT_TRUE(browser.ask("open " + link).value("ok", false));
  p = probe_until([&](const json& a) { return plays(a); }, 15000);
  ASSERT_TRUE(plays(p)) << text(p, "status");
  const std::string token = token_of(text(p, "html"));
  ASSERT_FALSE(token.empty());

  // A forged token (one letter of the stream changed, or another signature) gets 403 and not
  // a byte of media, on every media address.
  std::string altered = token;
  altered.replace(altered.find("live_a"), 6, "live_b");
  std::string resigned = token;
  resigned.back() = resigned.back() == 'A' ? 'B' : 'A';
  for (const std::string& bad : {altered, resigned, std::string("demo.live_a.9999999999.x")}) {
    for (const char* what : {"live.flv", "status", "live.m3u8"}) {
      const json got = browser.ask("get " + page_base() + what + "?t=" + bad);
      EXPECT_EQ(num(got, "status"), 403) << what << " " << bad;
      EXPECT_EQ(text(got, "head").find("464c56"), std::string::npos) << what;  // "FLV"
    }
  }
  EXPECT_EQ(text(browser.ask("get " + page_base() + "live.flv?t=" + token), "head").substr(0, 6),
            "464c56");

  // The server ends a stream that is still being read once the expiry has passed.
  const json cut = browser.ask("stream 15 " + page_base() + "live.flv?t=" + token, 30000);
  EXPECT_EQ(num(cut, "status"), 200);
  EXPECT_GT(num(cut, "bytes"), 1000);
  ASSERT_GT(num(cut, "endedAtMs"), 0) << cut.dump();
  EXPECT_LT(num(cut, "endedAtMs"), (expiry_s + 3) * 1000.0);

  p = probe_until([](const json& a) { return text(a, "state") == "expired"; }, 15000);
  EXPECT_EQ(text(p, "state"), "expired");
  const double stopped_at = num(p, "currentTime");
  wait_for([] { return false; }, 1500);
  EXPECT_NEAR(num(browser.ask("probe"), "currentTime"), stopped_at, 0.3);
  EXPECT_EQ(num(browser.ask("get " + page_base() + "live.flv?t=" + token), "status"), 403);
  stop_broadcast();
}

// Two browsers watch HLS through an nginx cache in front of the devserver, set up as the
// README says: the devserver is asked for each segment once, the cache serves the other viewer.
TEST_F(ViewerE2E, TwoViewersThroughAnNginxCacheCostTheDevserverOneFetchPerSegment) {
  ASSERT_NO_FATAL_FAILURE(serve());
  NginxCache cache(dir.path().toStdString() + "/cache", server->web_address());
  ASSERT_TRUE(cache.started()) << cache.error_log();
  ASSERT_NO_FATAL_FAILURE(sign_in());
  std::string link = viewer_link_from_share_window();
  // The link as it reads where the proxy is the web server's address.
  link.replace(link.find(server->web_address()), server->web_address().size(), cache.address());
  ASSERT_NO_FATAL_FAILURE(broadcast());

  Browser second;
  ASSERT_TRUE(second.start()) << second.error();
  ASSERT_TRUE(browser.ask("open " + link + "&player=hls").value("ok", false));
  ASSERT_TRUE(second.ask("open " + link + "&player=hls").value("ok", false));
  for (Browser* b : {&browser, &second}) {
    QElapsedTimer t;
    t.start();
    json p;
    while (t.elapsed() < 20000 && !plays(p = b->ask("probe"))) wait_for([] { return false; }, 200);
    ASSERT_TRUE(plays(p)) << text(p, "status") << "\n" << cache.error_log();
  }
  wait_for([] { return false; }, 4000);

  const auto counts = cache.segment_counts();
  ASSERT_GE(counts.size(), 3u);
  int shared = 0;
  for (const auto& [uri, c] : counts) {
    EXPECT_EQ(c.upstream_fetches, 1) << uri << " asked " << c.requests << " times";
    shared += c.requests > 1;
  }
  // Both viewers read the same segments, most of them from the cache.
  EXPECT_GE(shared, static_cast<int>(counts.size()) - 2);
  stop_broadcast();
}

// The devserver's two browser paths beside nginx-rtmp's HLS of the same broadcast (relayed to
// it), in one run: glass-to-glass latency and the time to the first picture in Chromium. A
// benchmark (bench/report.py runs it), not part of the test run: its figures are the goals.
TEST_F(ViewerE2E, DISABLED_BothBrowserPathsBesideNginxRtmpsHlsOfTheSameBroadcast) {
  NginxHls nginx(dir.path().toStdString() + "/nginx", VEXA_PLAYERS_DIR);
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  server->set_relay_to({nginx.rtmp_url()});
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const std::string link = viewer_link_from_share_window();
  ASSERT_NO_FATAL_FAILURE(broadcast());

  std::map<std::string, std::vector<Figures>> runs;
  const char* rounds_text = std::getenv("VEXA_VIEWER_ROUNDS");
  const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 3;
  for (int round = 0; round < rounds; ++round) {
    runs["flv"].push_back(measure(link + "&player=flv", 3));
    runs["hls"].push_back(measure(link + "&player=hls", 4));
    runs["nginx_hls"].push_back(measure(nginx.page_url("live_a"), 4));
  }
  std::map<std::string, Figures> medians;
  for (auto& [path, figures] : runs) {
    std::vector<double> latency, first;
    for (const Figures& f : figures) {
      ASSERT_GT(f.latency_ms, 0) << path << " did not play\n" << nginx.error_log();
      latency.push_back(f.latency_ms);
      first.push_back(f.first_picture_ms);
    }
    medians[path] = {median(latency), median(first)};
    RecordProperty(path + "_latency_median_ms",
                   std::to_string(static_cast<int>(medians[path].latency_ms)));
    RecordProperty(path + "_first_picture_median_ms",
                   std::to_string(static_cast<int>(medians[path].first_picture_ms)));
  }
  EXPECT_LT(medians["flv"].latency_ms, 1000);
  EXPECT_LT(medians["flv"].first_picture_ms, 500);
  // No worse than the reference at the same segment length (a tenth of leeway for the noise of
  // two rounds).
  EXPECT_LE(medians["hls"].latency_ms, medians["nginx_hls"].latency_ms * 1.1);
  stop_broadcast();
}

}  // namespace
}  // namespace vexa::test
