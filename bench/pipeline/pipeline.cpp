// vexa_bench_pipeline: the client's media road without the controller, for benchmarks and the
// soak.
//
//   vexa_bench_pipeline pattern [--width W] [--height H] [--fps F] [--seconds S]
//       Raw yuv420p frames of the synthetic camera's test pattern on standard output, paced in
//       real time and stamped with the wall clock when drawn: an outside encoder (ffmpeg) then
//       publishes the same pictures our camera makes.
//   vexa_bench_pipeline run [--publish rtmp://H:P/APP/STREAM] [--play rtmp://H:P/APP/STREAM]
//       [--width W] [--height H] [--fps F] [--kbit K] [--seconds S] [--report-s R]
//       Publishes the synthetic camera and microphone (H.264 + Speex) and/or plays a stream back
//       through the RTMP client and the media bridge, as the client does. Every R seconds and at
//       the end it prints the pictures decoded, lost frame numbers and the capture-to-decoded-
//       picture latency read from the burnt-in stamp, and the video frames encoded so far.

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/capture_service.hpp"
#include "media/test_pattern.hpp"
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"

namespace {

using namespace vexa::platform;

struct Options {
  std::string mode;
  std::string publish_url, play_url;
  int width = 1280, height = 720;
  double fps = 30;
  int kbit = 2500;
  double seconds = 60;
  double report_s = 10;
};

// The mode comes first, then pairs of option and value. An empty result makes main() print the
// usage text.
std::optional<Options> parse(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  Options o;
  o.mode = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& v = args[++i];
    try {
      if (a == "--publish")
        o.publish_url = v;
      else if (a == "--play")
        o.play_url = v;
      else if (a == "--width")
        o.width = std::stoi(v);
      else if (a == "--height")
        o.height = std::stoi(v);
      else if (a == "--fps")
        o.fps = std::stod(v);
      else if (a == "--kbit")
        o.kbit = std::stoi(v);
      else if (a == "--seconds")
        o.seconds = std::stod(v);
      else if (a == "--report-s")
        o.report_s = std::stod(v);
      else
        return std::nullopt;
    } catch (const std::exception&) {
      // std::stoi and std::stod throw on text that is no number or out of range; that ends in the
      // usage text too.
      return std::nullopt;
    }
  }
  // Width and height must be even because the chroma planes have half the size each way.
  if (o.width <= 0 || o.height <= 0 || o.width % 2 || o.height % 2 || o.fps <= 0 || o.seconds <= 0)
    return std::nullopt;
  if (o.mode == "pattern") return o;
  // A run needs at least one of the two URLs, or there would be nothing to do.
  if (o.mode == "run" && (!o.publish_url.empty() || !o.play_url.empty())) return o;
  return std::nullopt;
}

// The system clock and not the steady one, because the stamp may be read by another process, where
// a steady clock need not share its zero point.
std::uint64_t wall_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

int run_pattern(const Options& o) {
  const auto w = static_cast<std::size_t>(o.width), h = static_cast<std::size_t>(o.height);
  // A full luma plane followed by two chroma planes of a quarter each: 1280x720 takes 921,600 + 2
  // x 230,400 = 1,382,400 bytes. The view's strides equal the plane widths, so the buffer has no
  // padding and can be written in one go.
  std::vector<std::uint8_t> frame(w * h * 3 / 2);
  vexa::media::Yuv420View view{frame.data(),
                               frame.data() + w * h,
                               frame.data() + w * h + w * h / 4,
                               o.width,
                               o.width / 2,
                               o.width / 2,
                               o.width,
                               o.height};
  const auto period = std::chrono::duration<double>(1.0 / o.fps);
  const auto start = std::chrono::steady_clock::now();
  const auto frames = static_cast<std::uint32_t>(o.seconds * o.fps);
  for (std::uint32_t n = 0; n < frames; ++n) {
    // Each due time is counted from the start, so small delays do not add up. After a stall the
    // sleep returns at once and the frames catch up; none is left out.
    std::this_thread::sleep_until(
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * n));
    // Stamped after the sleep, so waiting for the due time does not count as latency.
    vexa::media::draw_test_pattern(view, {n, wall_ms()});
    // A short write means the output can take no more, so the run ends with 1.
    if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) return 1;
    // Hands the frame over now. Left in the buffer, part of it would reach the reader late and add
    // to the measured latency.
    std::fflush(stdout);
  }
  return 0;
}

// "rtmp://h:p/app/stream" -> ("rtmp://h:p/app", "stream").
std::pair<std::string, std::string> split_stream(const std::string& url) {
  // Splits at the last slash, so an application path with several parts stays whole. Without any
  // slash the stream name is empty.
  const auto slash = url.rfind('/');
  if (slash == std::string::npos) return {url, ""};
  return {url.substr(0, slash), url.substr(slash + 1)};
}

// Runs tasks from the event loop of the application object's thread. The queued connection means a
// task never runs inside post() itself, even when it is posted from that same thread. The
// application object must exist by then.
class QtQueue final : public EventQueue {
 public:
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  }
};

// Latency and loss of the decoded pictures, over one report period and over the whole run.
// Latencies go into fixed 1-ms buckets, so a long run holds no growing record of its own.
struct Tally {
  // Anything slower lands in the last bucket, so a printed 10000 means ten seconds or more.
  static constexpr std::size_t max_latency_ms = 10000;
  std::vector<std::uint32_t> latency_count = std::vector<std::uint32_t>(max_latency_ms + 1, 0);
  std::uint64_t latencies = 0, pictures = 0, unreadable = 0, lost = 0;
  // Rounds down to whole milliseconds: 12.7 goes into bucket 12. A negative value, possible when
  // the clocks of two machines differ, goes into bucket 0.
  void add_latency(double ms) {
    const auto bucket =
        static_cast<std::size_t>(std::clamp(ms, 0.0, static_cast<double>(max_latency_ms)));
    ++latency_count[bucket];
    ++latencies;
  }
  // report() uses this to fold a finished period into the run's total, bucket by bucket, so the
  // total's percentiles come from real counts and not from averaged percentiles.
  void add(const Tally& t) {
    for (std::size_t i = 0; i <= max_latency_ms; ++i) latency_count[i] += t.latency_count[i];
    latencies += t.latencies;
    pictures += t.pictures;
    unreadable += t.unreadable;
    lost += t.lost;
  }
  void reset() {
    std::fill(latency_count.begin(), latency_count.end(), 0);
    latencies = pictures = unreadable = lost = 0;
  }
  // The latency below which a share p of the pictures fall; -1 without any.
  double percentile(double p) const {
    if (latencies == 0) return -1;
    // With 10 latencies and p = 0.5 the rank is 5, and the loop stops at the bucket where the
    // running count first exceeds 5, which holds the sixth smallest. The result is that bucket's
    // whole millisecond.
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(latencies));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i <= max_latency_ms; ++i) {
      seen += latency_count[i];
      if (seen > rank) return static_cast<double>(i);
    }
    return static_cast<double>(max_latency_ms);
  }
};

// Holds the media road for one run, publishing, playing or both. start() sets the timers, and the
// status callbacks then carry each side from connecting to streaming, so nothing moves until the
// event loop runs.
class Pipeline {
 public:
  explicit Pipeline(const Options& o)
      : o_(o),
        post_(vexa::media::post_to_qobject(QCoreApplication::instance())),
        capture_(post_, vexa::media::DeviceChoice::synthetic_only),
        bridge_(post_, capture_.echo_reference()),
        rtmp_(&queue_, &bridge_) {}

  void start() {
    started_ = std::chrono::steady_clock::now();
    if (!o_.publish_url.empty()) start_publish();
    // When the run also publishes, playing starts 1.5 seconds later, to give the stream time to
    // exist on the server.
    if (!o_.play_url.empty()) start_play(o_.publish_url.empty() ? 0 : 1500);
    report_.setInterval(static_cast<int>(o_.report_s * 1000));
    QObject::connect(&report_, &QTimer::timeout, [this] { report(false); });
    report_.start();
    // Ends the run: prints the totals, then leaves the event loop with 1 if a failure was noted on
    // the way.
    QTimer::singleShot(static_cast<int>(o_.seconds * 1000), [this] {
      report(true);
      QCoreApplication::exit(failed_ ? 1 : 0);
    });
  }

 private:
  // Sets up camera and microphone first and connects last. The stream is created, published and
  // fed once the server has accepted the connection.
  void start_publish() {
    auto [app, stream] = split_stream(o_.publish_url);
    Camera* camera = capture_.camera(0);
    Microphone* microphone = capture_.microphone(0, MicrophoneForm::plain);
    camera->set_mode({o_.width, o_.height, o_.fps, SizePriority::keep_size});
    // Converts kbit/s to bytes per second: 2500 becomes 312,500. The cast comes before the
    // multiplication so that a large rate can't overflow an int.
    camera->set_quality(static_cast<std::int64_t>(o_.kbit) * 1000 / 8, 0);
    // Counted in frames: twice the frame rate puts a key frame every two seconds, 60 frames at 30
    // fps.
    camera->set_key_frame_interval(static_cast<int>(o_.fps * 2));
    microphone->set_codec(AudioCodec::speex);
    microphone->set_encode_quality(6);
    microphone->set_silence_level(0);
    pub_ = rtmp_.create_connection();
    // The callback runs long after this function has returned, so it holds its own copy of the
    // stream name and the bare device pointers, not references to locals.
    pub_->on_status = [this, camera, microphone, stream = stream](const RtmpStatus& s) {
      std::fprintf(stderr, "publish: %s %s\n", s.code.c_str(), s.description.c_str());
      // Any other status on the connection, a later close included, marks the run as failed.
      if (s.code != rtmp_code::connect_success) {
        failed_ = true;
        return;
      }
      ns_ = pub_->create_published_stream();
      ns_->on_status = [this](const RtmpStatus& st) {
        std::fprintf(stderr, "publish: %s %s\n", st.code.c_str(), st.description.c_str());
        if (st.level == "error") failed_ = true;
      };
      ns_->set_buffer_time(5);
      ns_->set_video_settings({VideoCodec::h264, H264Profile::main, 31});
      ns_->publish(stream);
      ns_->send("@setDataFrame", {"onMetaData", AmfValue::ecma_array({{"width", o_.width},
                                                                      {"height", o_.height},
                                                                      {"framerate", o_.fps}})});
      ns_->attach_camera(camera);
      ns_->attach_microphone(microphone);
    };
    // Called after on_status is set, so that no status can arrive without a handler.
    pub_->connect(app);
  }

  void start_play(int delay_ms) {
    QTimer::singleShot(delay_ms, [this] {
      auto [app, stream] = split_stream(o_.play_url);
      sub_ = rtmp_.create_connection();
      sub_->on_status = [this, stream = stream](const RtmpStatus& s) {
        std::fprintf(stderr, "play: %s %s\n", s.code.c_str(), s.description.c_str());
        if (s.code != rtmp_code::connect_success) {
          failed_ = true;
          return;
        }
        play_ = sub_->create_played_stream();
        // No playback buffer, since waiting in one would add to the latency being measured.
        play_->set_buffer_time(0);
        play_->on_status = [](const RtmpStatus& st) {
          std::fprintf(stderr, "play: %s %s\n", st.code.c_str(), st.description.c_str());
        };
        // Subscribed before play() is called, so the first pictures are counted as well.
        subscription_ =
            play_->picture_feed().subscribe([this](const std::shared_ptr<const Picture>& p) {
              if (p) on_picture(*p);
            });
        play_->play(stream);
      };
      sub_->connect(app);
    });
  }

  // Takes one decoded picture into the current period: its latency from the stamped time, and the
  // frames missing before it from the stamped number.
  void on_picture(const Picture& p) {
    ++period_.pictures;
    const auto stamp = vexa::media::read_pattern_stamp(p);
    if (!stamp) {
      // Such a picture counts as received but leaves last_frame_ as it was, so its number is
      // counted as lost when the next readable one arrives: 10, unreadable, 12 adds one.
      ++period_.unreadable;
      return;
    }
    const std::uint64_t now = wall_ms();
    // The stamp carries just the low 24 bits of the milliseconds, which repeat after about 4.7
    // hours. The current time supplies the missing upper part.
    const std::uint64_t captured = vexa::media::unwrap_stamp_clock(stamp->wall_clock_ms_low24, now);
    period_.add_latency(static_cast<double>(now) - static_cast<double>(captured));
    // Going from 30 to 34 adds 3. A smaller number, as after the 24-bit counter wraps or the
    // publisher restarts, adds nothing and becomes the new starting point.
    if (last_frame_ && stamp->frame_number_low24 > *last_frame_ + 1)
      period_.lost += stamp->frame_number_low24 - *last_frame_ - 1;
    last_frame_ = stamp->frame_number_low24;
  }

  void report(bool last) {
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // The period is added to the total before printing, so the last line also covers the
    // unfinished period. Clearing it has to wait until after the printing, because shown may point
    // at it.
    total_.add(period_);
    const Tally& shown = last ? total_ : period_;
    // Queue length, dropped packets, play rate and encoded count are read from the streams at this
    // moment; they do not belong to the period's tally. They print as 0 while the stream in
    // question does not exist.
    std::printf(
        "%s t=%.0f pictures=%llu unreadable=%llu lost=%llu latency_median_ms=%.1f "
        "latency_p95_ms=%.1f "
        "queue_s=%.2f dropped=%llu play_fps=%.1f encoded=%llu\n",
        last ? "total:" : "period:", t, static_cast<unsigned long long>(shown.pictures),
        static_cast<unsigned long long>(shown.unreadable),
        static_cast<unsigned long long>(shown.lost), shown.percentile(0.5), shown.percentile(0.95),
        ns_ ? ns_->buffer_length() : 0.0,
        ns_ ? static_cast<unsigned long long>(
                  static_cast<vexa::platform::qt::QtPublishedStream*>(ns_.get())->dropped_packets())
            : 0ULL,
        play_ ? play_->current_fps() : 0.0, static_cast<unsigned long long>(encoded_video()));
    // Lets a log or a pipe see each line at once instead of when the buffer fills.
    std::fflush(stdout);
    period_.reset();
  }

  // Video messages encoded since the start, counted on in both period and total lines.
  std::uint64_t encoded_video() const {
    // The downcast relies on ns_ coming from rtmp_, the Qt service, which is the one place where
    // this class gets its streams.
    return ns_ ? static_cast<vexa::platform::qt::QtPublishedStream*>(ns_.get())
                     ->encoded_video_packets()
               : 0;
  }

  // The order of these members matters: they are built from top to bottom, and bridge_ uses
  // capture_, while rtmp_ gets pointers to queue_ and bridge_. Destruction runs the other way, so
  // the streams and connections go before the service and devices they use.
  Options o_;
  vexa::media::PostToOwner post_;
  vexa::media::MediaCaptureService capture_;
  vexa::platform::qt::FfmpegMediaBridge bridge_;
  QtQueue queue_;
  vexa::platform::qt::QtRtmpService rtmp_;
  std::unique_ptr<RtmpConnection> pub_, sub_;
  std::unique_ptr<PublishedStream> ns_;
  std::unique_ptr<PlayedStream> play_;
  PictureFeed::Subscription subscription_;
  QTimer report_;
  std::chrono::steady_clock::time_point started_;
  Tally period_, total_;
  // Not cleared with the period, so frames lost across a report are still noticed.
  std::optional<std::uint32_t> last_frame_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fputs(
        "usage: vexa_bench_pipeline pattern|run [--publish URL/STREAM] [--play URL/STREAM] "
        "[--width W] "
        "[--height H] [--fps F] [--kbit K] [--seconds S] [--report-s R]\n",
        stderr);
    return 2;
  }
  // Handled before any Qt object is made, as this mode needs no event loop.
  if (options->mode == "pattern") return run_pattern(*options);
  // Must come before the pipeline, whose constructor asks for the application instance, and it is
  // destroyed after it.
  QCoreApplication app(argc, argv);
  Pipeline pipeline(*options);
  pipeline.start();
  return QCoreApplication::exec();
}
