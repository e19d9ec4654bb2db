// CPU seconds per frame (getrusage) of the publisher's H.264 encoder against ffmpeg with
// libx264 on the same raw frames and the same x264 settings, in one run.
//
//   vexa_bench_media_encode [frames=600] [--keep-raw FILE]
//
// Our side counts only the time inside the encoder (x264's slice threads work during that call
// and idle otherwise); the pattern is drawn outside it. ffmpeg reads the frames from a raw
// file written beforehand, and its cost is that of the child process. Both outputs carry
// x264's option string, which is compared to show the settings match.

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/ffmpeg_util.hpp"
#include "media/test_pattern.hpp"
#include "media/video_encoder.hpp"

namespace {

using namespace vexa::media;

// The report's first line spells out 1280x720 and the ffmpeg command spells out profile and level,
// so a change here or in the encoder configuration has to be made there as well.
constexpr int width = 1280;
constexpr int height = 720;
constexpr int fps = 30;
constexpr int keyframe_interval = 30;
constexpr int bandwidth_kbps = 2500;
constexpr int threads = 4;

// User plus system time, added up since the start, so callers subtract two readings. RUSAGE_SELF
// covers all threads of this process; RUSAGE_CHILDREN covers children that have ended and been
// waited for.
double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// x264 writes its settings into an SEI message of the first frame: "... options: cabac=1 ...".
std::string x264_options(const std::string& bytes) {
  const auto at = bytes.find("options: ");
  if (at == std::string::npos) return {};
  const auto end = bytes.find('\0', at);
  // The 9 is the length of "options: ". The text ends at its zero byte, so "options: cabac=1"
  // followed by that byte gives "cabac=1"; without one it runs to the end of the data.
  return bytes.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9);
}

// Returns an empty string if the file can't be opened, for example when ffmpeg wrote none.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Encodes the frames in this process while saving them raw, has ffmpeg encode that file, runs
// ffmpeg once more for reading alone, then prints the comparison.
int main(int argc, char** argv) {
  int frames = 600;
  std::string keep_raw;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep-raw" && i + 1 < argc) {
      keep_raw = argv[++i];
    } else {
      // Any other argument is taken as the frame count. Text that is no number gives 0 and is
      // raised to 1, which keeps the divisions per frame valid.
      frames = std::max(1, std::atoi(argv[i]));
    }
  }
  init_ffmpeg();
  // The process id in the name keeps runs going on at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("vexa-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string raw_path = keep_raw.empty() ? (dir / "frames.yuv").string() : keep_raw;
  const std::string ffmpeg_out = (dir / "ffmpeg.h264").string();

  VideoEncoderConfig config;
  config.stream = {vexa::platform::VideoCodec::h264, vexa::platform::H264Profile::main, 32};
  config.width = width;
  config.height = height;
  config.fps = fps;
  config.keyframe_interval = keyframe_interval;
  // The encoder takes bytes per second: 2500 kbit/s is 312,500.
  config.bandwidth_bytes_per_s = bandwidth_kbps * 1000 / 8;
  config.quality = 0;
  config.threads = threads;
  VideoEncoder encoder;
  encoder.configure(config);
  // Turns the same bandwidth, quality and level into the CRF and buffer limits that the ffmpeg
  // command gets, so they are not written down a second time.
  const VideoRatePlan plan =
      plan_video_rate(config.bandwidth_bytes_per_s, config.quality, config.stream.level_idc);

  std::ofstream raw(raw_path, std::ios::binary);
  FramePtr frame = make_yuv420_frame(width, height);
  double encode_cpu = 0;
  double encode_wall = 0;
  std::size_t bytes = 0;
  std::string first_frame;
  for (int n = 0; n < frames; ++n) {
    // The encoder may still hold a reference to the last picture's buffer. This gives the frame a
    // buffer of its own in that case, so drawing can't change a picture still in use.
    av_frame_make_writable(frame.get());
    Yuv420View view{frame->data[0],     frame->data[1],     frame->data[2], frame->linesize[0],
                    frame->linesize[1], frame->linesize[2], width,          height};
    // The stamp's time is computed from n and not read from a clock, so each run draws the same
    // pictures: frame 3 is stamped 100 ms after frame 0.
    draw_test_pattern(
        view, PatternStamp{static_cast<std::uint32_t>(n),
                           1'700'000'000'000ull + static_cast<std::uint64_t>(n) * 1000 / fps});
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
      // Written row by row because linesize may be larger than the visible width, and raw video
      // has no room for padding. A frame takes 1,382,400 bytes, so 600 frames need about 830 MB of
      // disk.
      for (int y = 0; y < h; ++y)
        raw.write(reinterpret_cast<const char*>(frame->data[plane] + y * frame->linesize[plane]),
                  w);
    }
    std::vector<Packet> packets;
    // Read after drawing and writing, right before the encoder call, so neither is charged to the
    // encoder.
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto wall_before = std::chrono::steady_clock::now();
    encoder.encode(*frame, static_cast<std::uint32_t>(n * 1000 / fps), false, packets);
    encode_wall +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    encode_cpu += cpu_seconds(RUSAGE_SELF) - cpu_before;
    for (const Packet& p : packets) {
      if (!p.is_sequence_header) bytes += p.bytes.size();
      // The first packet that is no sequence header is kept whole, since x264's option string is
      // looked up in it later.
      if (first_frame.empty() && !p.is_sequence_header)
        first_frame.assign(p.bytes.begin(), p.bytes.end());
    }
  }
  // Writes out what is still buffered; ffmpeg would otherwise find the last frames missing.
  raw.close();

  char crf[16];
  std::snprintf(crf, sizeof crf, "%g", plan.crf);
  // These flags mirror the configuration above. If one side changes alone, the option strings at
  // the end no longer match.
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
      std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(fps) +
      " -i '" + raw_path +
      "' -c:v libx264 -preset veryfast -tune zerolatency -profile:v main -level 3.2 -crf " + crf +
      " -maxrate " + std::to_string(plan.vbv_max_kbps) + "k -bufsize " +
      std::to_string(plan.vbv_buffer_kbit) + "k -g " + std::to_string(keyframe_interval) +
      " -threads " + std::to_string(threads) + " -thread_type slice -f h264 '" + ffmpeg_out + "'";
  // std::system() waits for the shell, and the shell for ffmpeg, so the difference holds their
  // whole CPU time, including ffmpeg's start and its reading of the file.
  const double child_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto wall_before = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double ffmpeg_wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - child_before;
  const std::string ffmpeg_bytes = read_file(ffmpeg_out);
  // What ffmpeg spends reading the frames and starting up, without encoding them.
  const std::string read_only =
      "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -s " +
      std::to_string(width) + "x" + std::to_string(height) + " -r " + std::to_string(fps) +
      " -i '" + raw_path + "' -c:v copy -f null -";
  const double read_before = cpu_seconds(RUSAGE_CHILDREN);
  const int read_status = std::system(read_only.c_str());
  const double read_cpu = cpu_seconds(RUSAGE_CHILDREN) - read_before;

  const std::string ours = x264_options(first_frame);
  const std::string theirs = x264_options(ffmpeg_bytes);
  std::printf(
      "frames                 %d (1280x720, %d fps, H.264 Main 3.2, %d kbit/s, key frame every "
      "%d)\n",
      frames, fps, bandwidth_kbps, keyframe_interval);
  // The bit rate is spread over the playing time and not the time spent encoding: 600 frames are
  // 20 seconds, so 6,250,000 bytes print as 2500 kbit/s.
  std::printf("vexa encoder           %.5f CPU s/frame  %.5f wall s/frame  %.0f kbit/s\n",
              encode_cpu / frames, encode_wall / frames,
              bytes * 8.0 / 1000.0 / (frames / static_cast<double>(fps)));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::printf("ffmpeg -c:v libx264    %.5f CPU s/frame  %.5f wall s/frame  %.0f kbit/s\n",
                ffmpeg_cpu / frames, ffmpeg_wall / frames,
                ffmpeg_bytes.size() * 8.0 / 1000.0 / (frames / static_cast<double>(fps)));
    // Below 1 means that our encoder used less CPU time than the whole ffmpeg process.
    std::printf("ratio vexa / ffmpeg    %.3f (CPU per frame)\n", encode_cpu / ffmpeg_cpu);
    if (WIFEXITED(read_status) && WEXITSTATUS(read_status) == 0) {
      // Takes the reading cost off ffmpeg's side, which brings the comparison closer to encoding
      // alone.
      std::printf("ffmpeg reading only    %.5f CPU s/frame; ratio without it %.3f\n",
                  read_cpu / frames, encode_cpu / (ffmpeg_cpu - read_cpu));
    }
  } else {
    std::printf("ffmpeg failed (status %d)\n", status);
  }
  // Two empty strings count as different, because then nothing was compared.
  std::printf("x264 settings          %s\n",
              ours == theirs && !ours.empty() ? "identical" : "DIFFER");
  if (ours != theirs) std::printf("  vexa:   %s\n  ffmpeg: %s\n", ours.c_str(), theirs.c_str());
  std::printf("ffmpeg command         %s\n", command.c_str());
  std::printf("ffmpeg reading         %s\n", read_only.c_str());
  std::error_code ignored;
  // A file named with --keep-raw stays for later use. Errors while cleaning up are ignored, as the
  // results are already printed.
  if (keep_raw.empty()) std::filesystem::remove(raw_path, ignored);
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
