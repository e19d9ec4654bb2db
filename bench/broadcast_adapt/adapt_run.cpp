// broadcast_adapt: how the adaptive send control follows a slower line. A 720p broadcast goes
// to the devserver through the throttling relay; the relay drops the uplink from 3000 to 800
// kbit/s; every 250 ms the client's send buffer, buffer time, picture quality and frame rate are
// sampled. In the same run an unadapted publisher (ffmpeg, H.264 at a fixed 2500 kbit/s) goes
// through the same relay, and its lag behind real time is sampled beside it.
//
//   broadcast_adapt --out DIR [--modes image,motion,custom] [--codec sorenson|h264] [--drop-after
//   S]
//                   [--after-drop S]
//
// Writes DIR/samples.csv (mode,t_s,L_s,T_s,q,f,camera_fps,bps_kbps,ffmpeg_lag_s) and
// DIR/events.csv (mode,t_s,text), times in seconds from the start of the broadcast, and prints a
// summary per mode. Needs ffmpeg and the built devserver.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "broadcast/figures.hpp"
#include "core/status_line.hpp"
#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/broadcast_e2e/real_client.hpp"
#include "ui/element_names.hpp"

namespace {

using vexa::test::wait_for;
namespace el = vexa::el;

struct Mode {
  std::string name;
  int quority_position;  // 0 image, 1 motion, 2 custom
};

// A child process whose standard output is read line by line as it comes.
class Child {
 public:
  Child(const QString& program, const QStringList& args) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program, args);
  }
  ~Child() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
  bool started() { return process_.waitForStarted(5000); }
  std::vector<std::string> lines() {
    buffer_ += process_.readAllStandardOutput().toStdString();
    std::vector<std::string> out;
    for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
      out.push_back(buffer_.substr(0, nl));
      buffer_.erase(0, nl + 1);
    }
    return out;
  }

 private:
  QProcess process_;
  std::string buffer_;
};

// Lag of ffmpeg behind real time, from its -progress output: wall time since its first report
// minus media time since then.
class FfmpegLag {
 public:
  void feed(const std::vector<std::string>& lines, double now_s) {
    for (const auto& line : lines) {
      if (line.rfind("out_time_us=", 0) != 0) continue;
      char* end = nullptr;
      const double us = std::strtod(line.c_str() + 12, &end);
      if (end == line.c_str() + 12 || !std::isfinite(us) || us < 0) continue;
      const double media_s = us / 1e6;
      if (!first_) first_ = std::pair{now_s, media_s};
      lag_s_ = (now_s - first_->first) - (media_s - first_->second);
    }
  }
  std::optional<double> lag_s() const { return lag_s_; }

 private:
  std::optional<std::pair<double, double>> first_;
  std::optional<double> lag_s_;
};

std::uint16_t free_port() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();  // closed again when probe goes
}

std::string number(double v) {
  if (!std::isfinite(v)) return "";
  std::ostringstream s;
  s.precision(4);
  s << v;
  return s.str();
}

struct Summary {
  std::string mode;
  double drop_t_s = 0;
  double peak_L_s = 0;
  bool congested = false;                   // the buffer went above the buffer time after the drop
  std::optional<double> recovered_after_s;  // back within the buffer time after the queue's peak
  std::optional<double> reconnect_t_s;
  std::optional<double> live_again_t_s;  // the broadcast started again after the reconnect
  double ffmpeg_peak_lag_s = 0;
  double ffmpeg_final_lag_s = 0;
  double client_kbps = 0;  // what a viewer received of the client's stream before the drop
  int final_q = 0;
  double final_f = 0;
};

bool run_mode(const Mode& mode, int codec_position, double drop_after_s, double after_drop_s,
              std::ofstream& samples, std::ofstream& events, Summary& summary, std::string& why) {
  QTemporaryDir dir;
  vexa::test::DevserverProcess server(VEXA_DEVSERVER, dir.path().toStdString());
  // The relay takes the media host's port 1935, the one the client's probe tries first; the
  // devserver's media port is behind it.
  const std::uint16_t media_port = free_port();
  server.set_rtmp_ports({media_port});
  // ffmpeg's fixed-rate reference publishes a title of its own with that title's key.
  const std::string fixed_key = "AdaptFixedRateKey000001";
  if (!server.start({{"計測", "adapt", false}, {"固定", "fixed_2500", false, fixed_key}})) {
    why = "devserver did not start: " + server.log();
    return false;
  }
  // The relay's clock starts now; the broadcast starts a few seconds later (sign-in, speed test).
  QElapsedTimer clock;
  clock.start();
  const double relay_drop_s = drop_after_s + 5;
  // The line's queue: what the relay holds per connection (about 0.3 s at 800 kbit/s, twice
  // that in its kernel). Without it the relay's own receive buffer grows to megabytes and
  // hides the backlog from either sender's socket.
  constexpr int line_queue_bytes = 32 * 1024;
  const std::string media_address = server.address() + ":" + std::to_string(media_port);
  Child relay(THROTTLE_RELAY,
              {"--listen", QString::fromStdString(server.address() + ":1935"), "--target",
               QString::fromStdString(media_address), "--up-kbps", "3000", "--up-kbps-at",
               QString("%1:800").arg(relay_drop_s), "--max-sessions", "64", "--queue-bytes",
               QString::number(line_queue_bytes)});
  std::string relay_address;
  if (!relay.started() || !wait_for(
                              [&] {
                                for (const auto& l : relay.lines()) {
                                  if (l.rfind("listening ", 0) == 0) relay_address = l.substr(10);
                                }
                                return !relay_address.empty();
                              },
                              5000)) {
    why = "throttle_relay did not start";
    return false;
  }

  vexa::test::RealClient c;
  if (!vexa::test::connect_and_measure(c, server, why)) return false;

  // A 720p broadcast in this mode: quality 80, 1450 kbit/s.
  auto& win3 = c.el("window3");
  win3["size_mc"].set_selected_index(9);
  win3["video_codec"].set_selected_index(codec_position);
  win3["quority_mc"].set_selected_index(mode.quority_position);
  c.app.capture.window.quority_change();
  win3["qvalue_mc"].set_selected_index(2);
  win3["bps_mc"].set_selected_index(2);
  c.app.broadcast.publisher.publish();
  if (c.el(el::doPublish_mc).state() != el::doPublish_mc.broadcast_stop.name) {
    why = "the broadcast did not start: " + vexa::prompt_text(c.app.ctx);
    return false;
  }
  const double t0 = clock.elapsed() / 1000.0;
  summary.drop_t_s = relay_drop_s - t0;

  Child ffmpeg("timeout", {"-s",
                           "KILL",
                           QString::number(static_cast<int>(relay_drop_s + after_drop_s + 30)),
                           "ffmpeg",
                           "-hide_banner",
                           "-loglevel",
                           "error",
                           "-re",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=1280x720:rate=30",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=44100",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "veryfast",
                           "-tune",
                           "zerolatency",
                           "-b:v",
                           "2500k",
                           "-maxrate",
                           "2500k",
                           "-bufsize",
                           "1250k",
                           "-g",
                           "60",
                           "-c:a",
                           "aac",
                           "-b:a",
                           "64k",
                           "-f",
                           "flv",
                           "-progress",
                           "pipe:1",
                           QString::fromStdString("rtmp://" + relay_address +
                                                  "/live_receiver/fixed_2500?key=" + fixed_key)});
  FfmpegLag lag;
  // A viewer records 6 s of the client's stream straight from the devserver, before the drop.
  const std::string recording = dir.filePath("client.flv").toStdString();
  Child viewer("timeout",
               {"-s", "KILL", "30", "ffmpeg", "-hide_banner", "-loglevel", "error", "-rw_timeout",
                "5000000", "-i",
                QString::fromStdString("rtmp://" + media_address + "/live_zadmin/adapt?key=" +
                                       vexa::test::DevserverProcess::monitor_key()),
                "-t", "6", "-c", "copy", "-f", "flv", QString::fromStdString(recording)});

  std::string last_prompt;
  const auto record_prompt = [&](double t) {
    const std::string p = vexa::prompt_text(c.app.ctx);
    if (p == last_prompt) return;
    last_prompt = p;
    events << mode.name << "," << number(t) << ",\"" << p << "\"\n";
    // The reconnect road says so; the give-up of the image-priority ladder leads onto it.
    const bool reconnecting = p.find("再接続中です") != std::string::npos ||
                              p.find("回線速度が低下したので") != std::string::npos;
    if (reconnecting && !summary.reconnect_t_s) summary.reconnect_t_s = t;
    if (summary.reconnect_t_s && !summary.live_again_t_s && p.rfind("本放送を開始しました", 0) == 0)
      summary.live_again_t_s = t;
  };

  const double end_t = summary.drop_t_s + after_drop_s;
  double next_sample = 0;
  wait_for(
      [&] {
        const double t = clock.elapsed() / 1000.0 - t0;
        lag.feed(ffmpeg.lines(), t);
        record_prompt(t);
        if (t < next_sample) return t >= end_t;
        next_sample += 0.25;
        auto& st = c.st();
        const double L = st.nsPublish ? st.nsPublish->buffer_length() : NAN;
        const double T = st.nsPublish ? st.nsPublish->buffer_time() : NAN;
        const std::string q = c.el("send_video_fps_bft_q_view/q_seting_TEXT").text();
        const double cam_fps = st.camera ? st.camera->current_fps() : NAN;
        const auto* bps = win3["bps_mc"].selected_item();
        samples << mode.name << "," << number(t) << "," << number(L) << "," << number(T) << "," << q
                << "," << number(st.fps_mc_selectdata_value) << "," << number(cam_fps) << ","
                << (bps ? bps->data : "") << "," << (lag.lag_s() ? number(*lag.lag_s()) : "")
                << "\n";
        if (std::isfinite(L) && t >= summary.drop_t_s) {
          // Recovery counts from the highest point of the queue: the first sample after it that is
          // back within the buffer time.
          if (L > summary.peak_L_s) {
            summary.peak_L_s = L;
            summary.recovered_after_s.reset();
          }
          if (L > T) summary.congested = true;
          if (summary.congested && L <= T && !summary.recovered_after_s)
            summary.recovered_after_s = t - summary.drop_t_s;
        }
        if (lag.lag_s() && t >= summary.drop_t_s) {
          summary.ffmpeg_peak_lag_s = std::max(summary.ffmpeg_peak_lag_s, *lag.lag_s());
          summary.ffmpeg_final_lag_s = *lag.lag_s();
        }
        summary.final_q = std::atoi(q.c_str());
        summary.final_f = st.fps_mc_selectdata_value;
        return t >= end_t;
      },
      static_cast<int>((end_t + 60) * 1000));
  samples.flush();
  events.flush();
  if (std::ifstream f(recording, std::ios::binary | std::ios::ate); f)
    summary.client_kbps = f.tellg() * 8.0 / 6 / 1000;
  if (c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_stop.name)
    c.app.broadcast.publisher.publish();
  wait_for(
      [&] {
        return c.el(el::doPublish_mc).state() != el::doPublish_mc.broadcast_stop_processing.name;
      },
      5000);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string out_dir;
  std::string modes_text = "image,motion,custom";
  double drop_after_s = 20, after_drop_s = 70;
  int codec_position = 0;  // Sorenson, the desktop's codec without a transcoder
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i], value = argv[i + 1];
    if (arg == "--out")
      out_dir = value;
    else if (arg == "--modes")
      modes_text = value;
    else if (arg == "--drop-after")
      drop_after_s = std::atof(value.c_str());
    else if (arg == "--after-drop")
      after_drop_s = std::atof(value.c_str());
    else if (arg == "--codec")
      codec_position = value == "h264" ? 1 : 0;
  }
  if (out_dir.empty()) {
    std::fprintf(stderr,
                 "usage: broadcast_adapt --out DIR [--modes image,motion,custom] [--codec "
                 "sorenson|h264] [--drop-after S] "
                 "[--after-drop S]\n");
    return 2;
  }
  const std::map<std::string, int> positions = {{"image", 0}, {"motion", 1}, {"custom", 2}};
  std::ofstream samples(out_dir + "/samples.csv"), events(out_dir + "/events.csv");
  samples << "mode,t_s,L_s,T_s,q,f,camera_fps,bps_kbps,ffmpeg_lag_s\n";
  events << "mode,t_s,text\n";
  std::stringstream list(modes_text);
  int failures = 0;
  for (std::string name; std::getline(list, name, ',');) {
    if (!positions.count(name)) continue;
    Summary s;
    s.mode = name;
    std::string why;
    if (!run_mode({name, positions.at(name)}, codec_position, drop_after_s, after_drop_s, samples,
                  events, s, why)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
      ++failures;
      continue;
    }
    std::printf(
        "%s: drop at %.1f s; peak send buffer %.1f s; back under the buffer time %s; reconnect "
        "road %s; "
        "final q %d, f %g; client stream %.0f kbit/s before the drop; ffmpeg at 2500 kbit/s: peak "
        "lag %.1f s, "
        "final lag %.1f s\n",
        name.c_str(), s.drop_t_s, s.peak_L_s,
        !s.congested          ? "(never above it)"
        : s.recovered_after_s ? (number(*s.recovered_after_s) + " s after the drop").c_str()
                              : "never",
        !s.reconnect_t_s ? "not taken"
                         : ("taken at " + number(*s.reconnect_t_s) + " s, " +
                            (s.live_again_t_s ? "live again at " + number(*s.live_again_t_s) + " s"
                                              : std::string("not live again")))
                               .c_str(),
        s.final_q, s.final_f, s.client_kbps, s.ffmpeg_peak_lag_s, s.ffmpeg_final_lag_s);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
