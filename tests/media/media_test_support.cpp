/*
 * Shared helpers for the media tests: a task queue that plays the owner thread, temporary
 * directories, generated video frames, and FLV files that an external ffprobe reads back. A
 * CodecChoice ties several of them together: apply_choice sets up the camera and microphone from
 * it, and expect_read_back compares ffprobe's report with it. Tasks may be posted from other
 * threads, but they run on the thread that pumps the queue.
 */
#include "media_test_support.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <random>

#include <gtest/gtest.h>

#include "media/flv_file_writer.hpp"
#include "media/test_pattern.hpp"

namespace vexa::media::testing {

// The returned function holds a plain pointer to this queue, so the queue must outlive everything
// that keeps a copy of it.
PostToOwner OwnerQueue::poster() {
  return [this](std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    cv_.notify_one();
  };
}

void OwnerQueue::pump_for(int ms) {
  // The condition never holds, so this runs tasks as they come until the time is up.
  pump_until([] { return false; }, ms);
}

// done() is asked before each task, so a condition that already holds runs nothing, and tasks not
// yet reached stay queued for the next pump. The deadline limits the wait on an empty queue; a
// task that has started is not interrupted.
bool OwnerQueue::pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // On a timeout done() is asked once more, since the condition may have come true during the
      // wait. The mutex is held at that point, so done() must not post to this queue.
      if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run outside the lock, so a task can post further tasks without deadlocking.
    task();
  }
}

TempDir::TempDir() {
  std::random_device random;
  // The random number keeps test processes that run side by side out of each other's files.
  path_ = std::filesystem::temp_directory_path() / ("vexa-media-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing a filesystem error, which would
  // end the program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

FramePtr pattern_frame(int width, int height, std::uint32_t frame_number,
                       std::uint64_t wall_clock_ms) {
  FramePtr frame = make_yuv420_frame(width, height);
  // A row in memory may be longer than the visible width, so the view carries the line sizes as
  // well as the dimensions.
  Yuv420View view{frame->data[0],     frame->data[1],     frame->data[2], frame->linesize[0],
                  frame->linesize[1], frame->linesize[2], width,          height};
  draw_test_pattern(view, PatternStamp{frame_number, wall_clock_ms});
  return frame;
}

FramePtr busy_frame(int width, int height, std::uint32_t frame_number) {
  FramePtr frame =
      pattern_frame(width, height, frame_number, 1'700'000'000'000ull + frame_number * 66ull);
  // Seeded with the frame number: the same number gives the same picture again, while neighbouring
  // frames differ and give an encoder detail it can't predict from the frame before.
  std::mt19937 noise(frame_number);
  for (int y = height / 2; y < height; ++y) {
    std::uint8_t* line = frame->data[0] + y * frame->linesize[0];
    // Writes pixels in pairs, so the width has to be even. The values run from 16 to 235, the
    // nominal range of video luma.
    for (int x = 0; x < width; x += 2)
      line[x] = line[x + 1] = static_cast<std::uint8_t>(16 + noise() % 220);
  }
  return frame;
}

// Orders packets by time and, at equal times, puts sequence headers first, because a decoder needs
// the header before the frames that depend on it: a frame and a header both at 0 ms come out
// header first. The sort is stable, so other packets with equal times keep their order.
void sort_for_file(std::vector<Packet>& packets) {
  std::stable_sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) {
    if (a.is_sequence_header != b.is_sequence_header && a.timestamp_ms == b.timestamp_ms) {
      return a.is_sequence_header;
    }
    return a.timestamp_ms < b.timestamp_ms;
  });
}

void write_flv(const std::string& path, std::vector<Packet> packets) {
  sort_for_file(packets);
  // Whether there is audio and video has to be known before the writer opens, since the FLV file
  // header states which of them the file contains.
  const bool audio = std::any_of(packets.begin(), packets.end(),
                                 [](const Packet& p) { return p.kind == PacketKind::audio; });
  const bool video = std::any_of(packets.begin(), packets.end(),
                                 [](const Packet& p) { return p.kind == PacketKind::video; });
  FlvFileWriter writer(path, audio, video);
  for (const Packet& p : packets) writer.write(p);
}

namespace {

// Returns an empty string if the command can't be started, which probe() then treats like
// unreadable output.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    pclose(pipe);
  }
  return output;
}

// The path goes between single quotes in a shell command, so it must not contain one itself.
nlohmann::json probe(const std::string& what, const std::string& path) {
  // Bounded: a reader that hangs must not hang the test run.
  const std::string text =
      run("timeout -s KILL 60 ffprobe -v error -of json " + what + " '" + path + "' 2>/dev/null");
  // Parsing with exceptions turned off makes a missing, failed or killed ffprobe yield an empty
  // object; the callers then return an empty array and the test fails on its own checks.
  const auto report = nlohmann::json::parse(text, nullptr, false);
  return report.is_discarded() ? nlohmann::json::object() : report;
}

}  // namespace

nlohmann::json probe_streams(const std::string& path) {
  // Counting frames makes ffprobe decode the streams and fill in nb_read_frames, which
  // expect_read_back relies on.
  return probe("-count_frames -show_streams", path).value("streams", nlohmann::json::array());
}

nlohmann::json probe_packets(const std::string& path) {
  return probe("-show_packets -show_entries packet=stream_index,pts_time,size,flags", path)
      .value("packets", nlohmann::json::array());
}

std::size_t total_bytes(const std::vector<Packet>& packets, PacketKind kind) {
  std::size_t sum = 0;
  for (const Packet& p : packets) {
    // Sequence headers are left out so that the sum measures coded media alone.
    if (p.kind == kind && !p.is_sequence_header) sum += p.bytes.size();
  }
  return sum;
}

// Found by GoogleTest through the argument's namespace, so a parameterized test shows the choice's
// name and not its raw bytes.
void PrintTo(const CodecChoice& c, std::ostream* os) { *os << c.name; }

const std::vector<CodecChoice>& codec_choices() {
  using platform::AudioCodec;
  using platform::H264Profile;
  using platform::VideoCodec;
  // A row gives the settings first and then what ffprobe should report. The number after the audio
  // codec is kilohertz for Nellymoser, where 11 leads to 11025 Hz, but an encode quality for
  // Speex, where 10 goes with 16000 Hz. An empty profile turns off the profile and level checks.
  static const std::vector<CodecChoice> choices = {
      {"Sorenson_Nellymoser44",
       {VideoCodec::sorenson_spark},
       640,
       360,
       15,
       AudioCodec::nellymoser,
       44,
       "flv1",
       "",
       0,
       "nellymoser",
       44100},
      {"H264Baseline640_Nellymoser11",
       {VideoCodec::h264, H264Profile::baseline, 30},
       640,
       360,
       15,
       AudioCodec::nellymoser,
       11,
       "h264",
       "Constrained Baseline",
       30,
       "nellymoser",
       11025},
      {"H264Baseline1280_Nellymoser8",
       {VideoCodec::h264, H264Profile::baseline, 31},
       1280,
       720,
       30,
       AudioCodec::nellymoser,
       8,
       "h264",
       "Constrained Baseline",
       31,
       "nellymoser",
       8000},
      {"H264Main_Speex10",
       {VideoCodec::h264, H264Profile::main, 32},
       1280,
       720,
       30,
       AudioCodec::speex,
       10,
       "h264",
       "Main",
       32,
       "speex",
       16000},
  };
  return choices;
}

void apply_choice(platform::Camera& camera, platform::Microphone& microphone,
                  const CodecChoice& c) {
  camera.set_mode({c.width, c.height, c.fps, platform::SizePriority::keep_size});
  camera.set_quality(0, 80);
  camera.set_key_frame_interval(static_cast<int>(c.fps));
  microphone.set_codec(c.audio);
  if (c.audio == platform::AudioCodec::speex) {
    microphone.set_encode_quality(c.rate_khz_or_quality);
  } else {
    microphone.set_rate_khz(c.rate_khz_or_quality);
  }
  // With level 0 sound is sent however quiet it is, so the file can't lack audio because of the
  // silence threshold.
  microphone.set_silence_level(0);
}

// Uses EXPECT throughout, so a mismatch is recorded and the frame counts still reach the caller.
DecodedFrames expect_read_back(const nlohmann::json& streams, const CodecChoice& c) {
  DecodedFrames decoded;
  EXPECT_EQ(streams.size(), 2u) << streams.dump();
  for (const auto& s : streams) {
    // ffprobe writes this count as a string; a stream without it counts as zero frames.
    const int frames = std::stoi(s.value("nb_read_frames", "0"));
    if (s.value("codec_type", "") == "video") {
      EXPECT_EQ(s.value("codec_name", ""), c.video_codec);
      EXPECT_EQ(s.value("width", 0), c.width);
      EXPECT_EQ(s.value("height", 0), c.height);
      if (*c.profile) {
        EXPECT_EQ(s.value("profile", ""), c.profile);
        EXPECT_EQ(s.value("level", 0), c.level);
      }
      decoded.video = frames;
    } else {
      EXPECT_EQ(s.value("codec_name", ""), c.audio_codec);
      EXPECT_EQ(s.value("sample_rate", ""), std::to_string(c.sample_rate_hz));
      EXPECT_EQ(s.value("channels", 0), 1);
      decoded.audio = frames;
    }
  }
  return decoded;
}

}  // namespace vexa::media::testing
