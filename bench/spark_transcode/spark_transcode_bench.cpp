// The cost of converting one Spark stream for browsers, per second of media, at the sizes
// and frame rates given (WIDTHxHEIGHT@FPS ...; default: the client's settings default and
// what its speed test picks on a fast line). The frames are the synthetic camera's, encoded
// by the client's own Spark encoder at its default quality; only the conversion is timed.
//
//     vexa_bench_spark_transcode [SECONDS] [320x180@30 640x360@30 ...]

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devserver/viewer/spark_transcoder.hpp"
#include "devserver/viewer/viewer_hub.hpp"
#include "media/ffmpeg_util.hpp"
#include "media/test_pattern.hpp"
#include "media/video_encoder.hpp"

namespace {

using namespace vexa::media;

double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Mode {
  int width = 0;
  int height = 0;
  int fps = 0;
};

class NullSink final : public devserver::viewer::ViewerSink {
 public:
  void send(std::span<const std::uint8_t>) override {}
  std::size_t queued_bytes() const override { return 0; }
  void close() override {}
};

/// Thread CPU ms of a viewer's arrival `late_s` into a key frame interval: the kept pictures
/// converted at once.
double arrival_ms(const std::vector<devserver::viewer::VideoTag>& tags, int fps, double late_s) {
  devserver::viewer::ViewerHub hub;
  const devserver::viewer::ViewerHub::Key key{0, "bench"};
  hub.published(key);
  const auto frames = static_cast<std::size_t>(late_s * fps);
  for (std::size_t i = 0; i < frames && i < tags.size(); ++i)
    hub.media(key, {rtmp::MessageType::video, 1, tags[i].timestamp_ms, tags[i].body});
  const double before = thread_cpu_s();
  hub.add_flv_viewer(key, 1LL << 40, std::make_shared<NullSink>());
  return (thread_cpu_s() - before) * 1000;
}

std::vector<devserver::viewer::VideoTag> spark_frames(const Mode& m, int seconds,
                                                      int key_interval_s = 2) {
  VideoEncoderConfig config;
  config.stream = {vexa::platform::VideoCodec::sorenson_spark, {}, 30};
  config.width = m.width;
  config.height = m.height;
  config.fps = m.fps;
  config.keyframe_interval = m.fps * key_interval_s;
  VideoEncoder encoder;
  encoder.configure(config);
  FramePtr frame = make_yuv420_frame(m.width, m.height);
  std::vector<devserver::viewer::VideoTag> tags;
  for (int n = 0; n < seconds * m.fps; ++n) {
    av_frame_make_writable(frame.get());
    const Yuv420View view{
        frame->data[0],     frame->data[1],     frame->data[2], frame->linesize[0],
        frame->linesize[1], frame->linesize[2], m.width,        m.height};
    const auto ms = static_cast<std::uint32_t>(n * 1000 / m.fps);
    draw_test_pattern(view, PatternStamp{static_cast<std::uint32_t>(n), 1'700'000'000'000ull + ms});
    std::vector<Packet> packets;
    encoder.encode(*frame, ms, false, packets);
    for (Packet& p : packets) tags.push_back({p.timestamp_ms, std::move(p.bytes)});
  }
  return tags;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  std::vector<Mode> modes;
  for (int i = 1; i < argc; ++i) {
    Mode m;
    if (std::sscanf(argv[i], "%dx%d@%d", &m.width, &m.height, &m.fps) == 3) {
      modes.push_back(m);
    } else {
      seconds = std::max(1, std::atoi(argv[i]));
    }
  }
  if (modes.empty()) modes = {{320, 180, 30}, {640, 360, 30}};
  init_ffmpeg();
  for (const Mode& m : modes) {
    const auto source = spark_frames(m, seconds);
    devserver::viewer::SparkTranscoder transcoder;
    std::vector<double> per_frame_ms;
    std::size_t out_bytes = 0, source_bytes = 0;
    const double start = thread_cpu_s();
    for (const auto& tag : source) {
      const double before = thread_cpu_s();
      for (const auto& out : transcoder.transcode(tag.timestamp_ms, tag.body))
        out_bytes += out.body.size();
      per_frame_ms.push_back((thread_cpu_s() - before) * 1000);
      source_bytes += tag.body.size();
    }
    const double cpu_s = thread_cpu_s() - start;
    std::sort(per_frame_ms.begin(), per_frame_ms.end());
    const double media_s = static_cast<double>(source.size()) / m.fps;
    std::printf(
        "spark_transcode %dx%d@%d frames=%zu media_s=%.1f cpu_s=%.3f core_share=%.2f%% "
        "frame_ms_median=%.3f frame_ms_p99=%.3f frame_ms_max=%.3f spark_kbps=%.0f "
        "h264_kbps=%.0f\n",
        m.width, m.height, m.fps, source.size(), media_s, cpu_s, 100 * cpu_s / media_s,
        per_frame_ms[per_frame_ms.size() / 2], per_frame_ms[per_frame_ms.size() * 99 / 100],
        per_frame_ms.back(), source_bytes * 8 / media_s / 1000, out_bytes * 8 / media_s / 1000);
    // A viewer arriving at the end of a 10 s interval: a second encoded, the rest decoded.
    const auto long_interval = spark_frames(m, 10, 10);
    std::printf("spark_arrival %dx%d@%d late_2s_ms=%.1f late_10s_ms=%.1f\n", m.width, m.height,
                m.fps, arrival_ms(source, m.fps, 1.99), arrival_ms(long_interval, m.fps, 9.99));
  }
  return 0;
}
