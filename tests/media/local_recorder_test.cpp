// The local recording: file names from titles, parts and their index across a reconnect, tags
// on disk at once (a killed client loses nothing older), every codec readable from a file cut
// mid-tag, and the faults that stop it: a folder that takes no files, a full disk, a disk too
// slow for the stream.

#include "media/local_recorder.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "media/capture_service.hpp"
#include "media/publisher.hpp"
#include "media/recording_name.hpp"
#include "media_test_support.hpp"

namespace vexa::media {
namespace {

namespace fs = std::filesystem;
using platform::RecordingFault;

TEST(RecordingName, TitlesBecomePlainFileNames) {
  std::tm start{};
  start.tm_year = 127;
  start.tm_mon = 0;
  start.tm_mday = 3;
  start.tm_hour = 18;
  start.tm_min = 47;
  start.tm_sec = 5;
  std::string kana;
  for (int i = 0; i < 200; ++i) kana += "あ";
  struct Case {
    std::string title;
    std::string base;
  };
  for (const Case& c : std::vector<Case>{
           {"朝の会議", "朝の会議_20270103-184705"},
           {"../../etc/passwd", "_.._etc_passwd_20270103-184705"},
           {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j_20270103-184705"},
           {"line\nbreak\ttab", "line_break_tab_20270103-184705"},
           {".hidden", "hidden_20270103-184705"},
           {"", "broadcast_20270103-184705"},
           {"...", "broadcast_20270103-184705"},
           {"bad\xff\xfe utf8 \xe3\x81", "bad__ utf8 ___20270103-184705"},
           {kana, std::string(kana, 0, max_title_bytes) + "_20270103-184705"},
       }) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(recording_base_name(c.title, start), c.base);
  }
}

// Pumps the owner queue until pred() holds (checked every 10 ms), at most timeout_ms.
bool eventually(testing::OwnerQueue& owner, const std::function<bool()>& pred, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    if (pred()) return true;
    owner.pump_for(10);
  }
  return pred();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Tags of an FLV file: type, timestamp, body; stops at the first tag that is not whole.
struct FileTag {
  int type;
  std::uint32_t timestamp_ms;
  std::string body;
};
std::vector<FileTag> read_tags(const std::string& bytes) {
  std::vector<FileTag> tags;
  if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return tags;
  const auto u = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  for (std::size_t at = 13; at + 11 <= bytes.size();) {
    const std::uint32_t size = u(at + 1, 3);
    if (at + 11 + size + 4 > bytes.size()) break;
    tags.push_back({static_cast<int>(u(at, 1)), u(at + 4, 3) | (u(at + 7, 1) << 24),
                    bytes.substr(at + 11, size)});
    EXPECT_EQ(u(at + 11 + size, 4), 11 + size);
    at += 11 + size + 4;
  }
  return tags;
}

std::vector<std::uint8_t> bytes_of(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The metadata as the publisher queues it: ["@setDataFrame", "onMetaData", {}].
std::vector<std::uint8_t> metadata_message() {
  std::vector<std::uint8_t> out = bytes_of({0x02, 0x00, 0x0D});
  for (char ch : std::string("@setDataFrame")) out.push_back(static_cast<std::uint8_t>(ch));
  out.insert(out.end(), {0x02, 0x00, 0x0A});
  for (char ch : std::string("onMetaData")) out.push_back(static_cast<std::uint8_t>(ch));
  out.insert(out.end(), {0x08, 0, 0, 0, 0, 0, 0, 9});
  return out;
}

class RecorderTest : public ::testing::Test {
 protected:
  std::unique_ptr<LocalRecorder> recorder(const std::string& folder,
                                          std::size_t max_queued = 1 << 20) {
    auto r = std::make_unique<LocalRecorder>(folder, owner.poster(), max_queued);
    r->on_stopped = [this](RecordingFault f) { faults.push_back(f); };
    r->on_named = [this](const std::string& path) { index_path = path; };
    return r;
  }

  // One second of a stream: metadata, H.264 header, key frame, 29 inter frames, audio.
  void second_of_stream(LocalRecorder& r, const void* stream, std::uint32_t from_ms) {
    if (from_ms == 0) {
      const auto meta = metadata_message();
      r.stream_message(stream, 18, 0, meta);
      r.stream_message(stream, 9, 0, bytes_of({0x17, 0, 0, 0, 0, 1, 0x64}));
    }
    for (int i = 0; i < 30; ++i) {
      const std::uint32_t ts = from_ms + static_cast<std::uint32_t>(i) * 33;
      auto frame = bytes_of({i == 0 ? 0x17 : 0x27, 1, 0, 0, 0});
      frame.resize(200, static_cast<std::uint8_t>(i));
      r.stream_message(stream, 9, ts, frame);
      r.stream_message(stream, 8, ts, bytes_of({0x52, 1, 2, 3}));
    }
  }

  nlohmann::json index() const { return nlohmann::json::parse(slurp(index_path)); }

  testing::OwnerQueue owner;
  testing::TempDir dir;
  std::vector<RecordingFault> faults;
  std::string index_path;
};

TEST_F(RecorderTest, AReconnectStartsANewPartAndTheIndexNotesTheGap) {
  const int a = 0, b = 0, other = 0;
  const std::string folder = dir.file("recordings");  // made on the first recording
  {
    auto r = recorder(folder);
    r->begin("朝の会議", false);
    r->stream_published(&a);
    r->stream_published(&other);  // not the broadcast's stream: ignored
    second_of_stream(*r, &a, 0);
    r->stream_message(&other, 9, 0, bytes_of({0x27, 1, 0, 0, 0}));
    r->stream_ended(&a);  // the connection was lost
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    r->stream_message(&a, 9, 2000, bytes_of({0x27, 1, 0, 0, 0}));  // after its end: not kept
    r->begin("朝の会議", true);
    r->stream_published(&b);
    second_of_stream(*r, &b, 0);
    second_of_stream(*r, &b, 1000);
    r->end();
    ASSERT_TRUE(owner.pump_until([&] { return !index_path.empty(); }, 3000));
  }
  EXPECT_TRUE(faults.empty());
  const fs::path named(index_path);
  EXPECT_EQ(named.parent_path(), fs::path(folder));
  EXPECT_EQ(named.filename().string().rfind("朝の会議_20", 0), 0u) << named;

  const auto j = index();
  EXPECT_EQ(j["title"], "朝の会議");
  EXPECT_TRUE(j["ended_at"].is_string());
  EXPECT_TRUE(j["stopped"].is_null());
  ASSERT_EQ(j["parts"].size(), 2u);
  const auto& one = j["parts"][0];
  const auto& two = j["parts"][1];
  EXPECT_TRUE(one["gap_before_ms"].is_null());
  EXPECT_GE(two["gap_before_ms"].get<int>(), 120);
  EXPECT_LT(two["gap_before_ms"].get<int>(), 5000);
  EXPECT_EQ(one["video_frames"], 30);
  EXPECT_EQ(one["audio_packets"], 30);
  EXPECT_EQ(two["video_frames"], 60);
  EXPECT_EQ(two["first_ms"], 0);
  EXPECT_EQ(two["last_ms"], 1000 + 29 * 33);
  EXPECT_TRUE(one["ended_at"].is_string());

  // A field site's video: the files are the user's alone.
  for (const fs::path& file : {named, named.parent_path() / one["file"].get<std::string>(),
                               named.parent_path() / two["file"].get<std::string>()}) {
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }

  // Each part is a file of its own, every message in queue order; the metadata as a file
  // holds it.
  const auto tags_one = read_tags(slurp(named.parent_path() / one["file"].get<std::string>()));
  const auto tags_two = read_tags(slurp(named.parent_path() / two["file"].get<std::string>()));
  ASSERT_EQ(tags_one.size(), 2u + 60u);
  EXPECT_EQ(tags_two.size(), 2u + 120u);
  EXPECT_EQ(tags_one[0].type, 18);
  EXPECT_EQ(tags_one[0].body.substr(0, 13), std::string("\x02\x00\x0AonMetaData", 13));
  EXPECT_EQ(tags_one[1].body.substr(0, 2), std::string("\x17\x00", 2));
  EXPECT_EQ(tags_one.back().timestamp_ms, 29u * 33);

  // A second broadcast of the same title in the same second gets names of its own.
  const std::string first_index = index_path;
  {
    auto r = recorder(folder);
    r->begin("朝の会議", false);
    r->stream_published(&a);
    second_of_stream(*r, &a, 0);
    ASSERT_TRUE(owner.pump_until([&] { return index_path != first_index; }, 3000));
  }
  EXPECT_EQ(index()["parts"].size(), 1u);
  EXPECT_EQ(read_tags(slurp(first_index)).size(), 0u);  // untouched JSON, not an FLV
  EXPECT_EQ(nlohmann::json::parse(slurp(first_index))["parts"].size(), 2u);
}

TEST_F(RecorderTest, TagsReachTheFileWhileTheRecordingRuns) {
  const int a = 0;
  auto r = recorder(dir.path().string());
  r->begin("live", false);
  r->stream_published(&a);
  second_of_stream(*r, &a, 0);
  ASSERT_TRUE(eventually(
      owner, [&] { return !index_path.empty() && fs::exists(index_path); }, 3000));
  const fs::path part =
      fs::path(index_path).parent_path() / index()["parts"][0]["file"].get<std::string>();
  // No end(), no destructor: what a kill would leave.
  EXPECT_TRUE(eventually(
      owner, [&] { return read_tags(slurp(part)).size() == 62; }, 1000))
      << read_tags(slurp(part)).size();
  EXPECT_TRUE(index()["parts"][0]["ended_at"].is_null());
}

// A folder made by the test that takes only `bytes`; removed with it. Needs root.
struct TinyDisk {
  explicit TinyDisk(const fs::path& where, std::size_t bytes) : path(where) {
    fs::create_directories(path);
    const std::string options = "size=" + std::to_string(bytes);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  fs::path path;
  bool mounted = false;
};

TEST_F(RecorderTest, FaultsStopTheRecordingOnceAndSaySo) {
  const int a = 0;
  std::ofstream(dir.file("a-file")) << "not a folder";
  struct Case {
    const char* name;
    RecordingFault fault;
    std::size_t max_queued;
    std::size_t frame_bytes;
  };
  for (const Case& c :
       {Case{"a file for a folder", RecordingFault::folder_unusable, 1 << 20, 200},
        Case{"a full disk", RecordingFault::disk_full, 1 << 20, 4000},
        Case{"a disk slower than the stream", RecordingFault::fell_behind, 3000, 4000}}) {
    SCOPED_TRACE(c.name);
    faults.clear();
    index_path.clear();
    std::optional<TinyDisk> disk;
    std::string folder = dir.file("plain");
    if (c.fault == RecordingFault::folder_unusable) folder = dir.file("a-file") + "/rec";
    if (c.fault == RecordingFault::disk_full) {
      disk.emplace(dir.path() / "tiny", 64 * 1024);
      if (!disk->mounted) {
        ADD_FAILURE() << "mounting a tmpfs needs root (CI runs as root)";
        continue;
      }
      folder = disk->path.string();
    }
    auto r = recorder(folder, c.max_queued);
    r->begin("live", false);
    r->stream_published(&a);
    std::vector<std::uint8_t> frame(c.frame_bytes, 0);
    frame[0] = 0x27;
    frame[1] = 1;
    // 100 frames of 4 kB: more than the tiny disk takes.
    for (std::uint32_t i = 0; i < 100; ++i) {
      r->stream_message(&a, 9, i * 33, frame);
      if (i % 10 == 0) owner.pump_for(5);
    }
    ASSERT_TRUE(owner.pump_until([&] { return !faults.empty(); }, 3000));
    owner.pump_for(50);
    EXPECT_EQ(faults, std::vector<RecordingFault>{c.fault});
    // Stopped: a reconnect of the same broadcast records nothing more.
    r->begin("live", true);
    const int b = 0;
    r->stream_published(&b);
    r->stream_message(&b, 9, 0, frame);
    r.reset();
    owner.pump_for(20);
    EXPECT_EQ(faults.size(), 1u);
    if (c.fault == RecordingFault::fell_behind) {
      ASSERT_FALSE(index_path.empty());
      const auto j = index();
      EXPECT_EQ(j["stopped"], "fell_behind");
      EXPECT_EQ(j["parts"].size(), 1u);
    }
    // Next broadcast: a new recording that works where the folder does.
    if (c.fault == RecordingFault::fell_behind) {
      faults.clear();
      auto again = recorder(folder);
      again->begin("live", false);
      again->stream_published(&b);
      again->stream_message(&b, 9, 0, frame);
      again.reset();
      owner.pump_for(20);
      EXPECT_TRUE(faults.empty());
    }
  }
}

// Every codec choice, encoded for real and cut in the middle of its last tag, as a kill would
// leave it: ffprobe decodes every whole frame.
class RecordedCodecs : public ::testing::TestWithParam<testing::CodecChoice> {};

TEST_P(RecordedCodecs, AFileCutMidTagReadsBackUpToItsLastWholeFrame) {
  const testing::CodecChoice& c = GetParam();
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster(), DeviceChoice::synthetic_only);
  auto& camera = *service.camera(0);
  auto& microphone = *service.microphone(0, platform::MicrophoneForm::plain);
  testing::apply_choice(camera, microphone, c);
  testing::TempDir dir;
  std::string index_path;
  LocalRecorder recorder(dir.path().string(), owner.poster());
  recorder.on_named = [&](const std::string& path) { index_path = path; };
  const int stream = 0;
  recorder.begin(c.name, false);
  recorder.stream_published(&stream);
  std::uint64_t frames = 0;
  {
    Publisher publisher(owner.poster());
    publisher.set_video_settings(c.video);
    publisher.set_packet_handler([&](const Packet& p) {
      if (p.kind == PacketKind::video && !p.is_sequence_header) ++frames;
      recorder.stream_message(&stream, static_cast<std::uint8_t>(p.kind), p.timestamp_ms, p.bytes);
    });
    publisher.attach_camera(&camera);
    publisher.attach_microphone(&microphone);
    owner.pump_for(1500);
    publisher.attach_camera(nullptr);
    publisher.attach_microphone(nullptr);
  }
  ASSERT_TRUE(eventually(
      owner, [&] { return !index_path.empty() && fs::exists(index_path); }, 3000));
  const fs::path part =
      fs::path(index_path).parent_path() /
      nlohmann::json::parse(slurp(index_path))["parts"][0]["file"].get<std::string>();
  ASSERT_TRUE(eventually(
      owner,
      [&] {
        std::uint64_t video = 0;
        for (const auto& t : read_tags(slurp(part)))
          video += t.type == 9 && !(t.body.size() > 1 && (t.body[0] & 0x0F) == 7 && t.body[1] == 0);
        return video == frames;
      },
      2000));
  std::string bytes = slurp(part);
  // Half of the last tag.
  const auto tags = read_tags(bytes);
  ASSERT_FALSE(tags.empty());
  bytes.resize(bytes.size() - (tags.back().body.size() + 15) / 2);
  const std::string cut = dir.file("cut.flv");
  std::ofstream(cut, std::ios::binary) << bytes;
  const auto decoded = testing::expect_read_back(testing::probe_streams(cut), c);
  const int whole_frames = static_cast<int>(frames) - (tags.back().type == 9 ? 1 : 0);
  EXPECT_GE(frames, static_cast<std::uint64_t>(c.fps));
  EXPECT_EQ(decoded.video, whole_frames);
  EXPECT_GT(decoded.audio, 0);
}

INSTANTIATE_TEST_SUITE_P(Choices, RecordedCodecs, ::testing::ValuesIn(testing::codec_choices()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::media
