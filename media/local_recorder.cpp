/*
 * Records one broadcast at a time. begin() opens a recording, the first stream to publish after it
 * gets a part, and its messages are wrapped as FLV tags and queued to the writer; end() or a fault
 * closes the part. stream_ marks whose part is open, awaiting_part_ whether a new one may start,
 * and index_ is handed to the writer again after each step that changes the recording's state.
 * Reports from the writer are posted to the owner thread and carry the recording's id, so late
 * ones are dropped.
 */
#include "media/local_recorder.hpp"

#include <ctime>
#include <vector>

#include "media/flv_tags.hpp"
#include "media/recording_name.hpp"

namespace vexa::media {

namespace {

constexpr std::uint8_t tag_audio = 8;
constexpr std::uint8_t tag_video = 9;
constexpr std::uint8_t tag_data = 18;

std::string now_text() { return local_time_text(std::time(nullptr)); }

// A picture, not a codec header or a video info frame.
bool is_video_frame(std::span<const std::uint8_t> body) {
  if (body.empty() || (body[0] >> 4) == 5) return false;
  // For AVC the second byte is the packet type, and 1 means coded picture data: 0x17 0x01 counts,
  // 0x17 0x00 (the decoder configuration) does not.
  if ((body[0] & 0x0F) == flv_video_avc) return body.size() > 1 && body[1] == 1;
  return true;
}

// On the wire the metadata is ["@setDataFrame", "onMetaData", {...}], which servers store as
// ["onMetaData", {...}]: a file holds it that way.
std::span<const std::uint8_t> script_body(std::span<const std::uint8_t> body) {
  // An AMF0 string: marker 2, a 16-bit length of 13, then the 13 characters, 16 bytes in all.
  static constexpr std::uint8_t set_data_frame[] = {0x02, 0x00, 0x0D, '@', 's', 'e', 't', 'D',
                                                    'a',  't',  'a',  'F', 'r', 'a', 'm', 'e'};
  if (body.size() > sizeof set_data_frame &&
      std::equal(std::begin(set_data_frame), std::end(set_data_frame), body.begin()))
    return body.subspan(sizeof set_data_frame);
  return body;
}

}  // namespace

LocalRecorder::LocalRecorder(std::string folder, PostToOwner post, std::size_t max_queued_bytes)
    : folder_(std::move(folder)), post_(std::move(post)) {
  std::weak_ptr<int> alive = alive_;
  // Both callbacks test the weak pointer inside the posted task, not before posting, because the
  // recorder can go while the task waits in the queue.
  writer_ = std::make_unique<RecordingWriter>(
      max_queued_bytes,
      [this, alive](std::uint64_t recording, platform::RecordingFault fault) {
        post_([this, alive, recording, fault] {
          if (alive.lock() && recording == recording_) stop(fault);
        });
      },
      [this, alive](std::uint64_t recording, const std::string& path) {
        post_([this, alive, recording, path] {
          // The handler is copied before the call, so it may replace on_named while it runs.
          if (!alive.lock() || recording != recording_ || !on_named) return;
          auto handler = on_named;
          handler(path);
        });
      });
}

LocalRecorder::~LocalRecorder() {
  // The last part and the final index must be queued before the writer is destroyed.
  end();
  writer_.reset();
}

void LocalRecorder::begin(const std::string& title, bool resumed) {
  // A recording that stopped by itself stays stopped when the connection returns. With nothing
  // open, a resumed broadcast starts a new recording.
  if (resumed && open_) {
    // Back on air after a lost connection: the next stream is the next part.
    awaiting_part_ = !stopped_;
    return;
  }
  end();
  ++recording_;
  open_ = true;
  stopped_ = false;
  awaiting_part_ = true;
  index_ = RecordingIndex{};
  index_.title = title;
  // One clock reading serves both the index and the file name, so the two agree.
  const std::time_t now = std::time(nullptr);
  index_.started_at = local_time_text(now);
  std::tm local{};
  localtime_r(&now, &local);
  writer_->start(recording_, folder_, recording_base_name(title, local));
}

void LocalRecorder::end() {
  if (!open_) return;
  end_part();
  open_ = false;
  awaiting_part_ = false;
  // Also set for a recording that stopped early: stop() leaves ended_at empty until the broadcast
  // itself ends.
  index_.ended_at = now_text();
  write_index();
}

void LocalRecorder::stream_published(const void* stream) {
  if (!open_ || stopped_ || !awaiting_part_ || stream == stream_) return;
  // The previous stream may not have reported its end yet; closing its part here also sets
  // part_ended_, which the gap below is measured from.
  end_part();
  awaiting_part_ = false;
  stream_ = stream;
  part_has_media_ = false;
  RecordingPart part;
  part.started_at = now_text();
  // The first part has no gap. Later ones use the steady clock, so a change of the wall clock
  // cannot distort it: closed at 10.000 s and published at 13.450 s gives 3450.
  if (!index_.parts.empty()) {
    part.gap_before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - part_ended_)
                             .count();
  }
  index_.parts.push_back(part);
  // The part was just appended, so the size is its number, counted from 1.
  writer_->open_part(static_cast<int>(index_.parts.size()));
  write_index();
}

void LocalRecorder::stream_message(const void* stream, std::uint8_t tag_type,
                                   std::uint32_t timestamp_ms, std::span<const std::uint8_t> body) {
  if (!stream_ || stream != stream_) return;
  const auto content = tag_type == tag_data ? script_body(body) : body;
  std::vector<std::uint8_t> tag;
  // The extra 15 bytes are the 11-byte FLV tag header and the 4-byte tag size that follows the
  // body.
  tag.reserve(content.size() + 15);
  append_flv_file_tag(tag, tag_type, timestamp_ms, content);
  // A refused tag ends the recording at once; its message is not counted in the index.
  if (!writer_->write(std::move(tag))) return stop(platform::RecordingFault::fell_behind);

  RecordingPart& part = index_.parts.back();
  if (tag_type != tag_data) {
    // Keeps the smallest and largest timestamp, as audio and video need not arrive in order: 40,
    // 20, 60 gives 20 and 60. Without the flag, first_ms would stay at its initial 0.
    if (!part_has_media_ || timestamp_ms < part.first_ms) part.first_ms = timestamp_ms;
    if (!part_has_media_ || timestamp_ms > part.last_ms) part.last_ms = timestamp_ms;
    part_has_media_ = true;
  }
  if (tag_type == tag_video && is_video_frame(body)) ++part.video_frames;
  if (tag_type == tag_audio) ++part.audio_packets;
}

void LocalRecorder::stream_ended(const void* stream) {
  if (stream && stream == stream_) end_part();
}

void LocalRecorder::end_part() {
  // Makes repeated calls harmless. While stream_ is set, the last entry of index_.parts is the
  // open part.
  if (!stream_) return;
  stream_ = nullptr;
  part_ended_ = std::chrono::steady_clock::now();
  index_.parts.back().ended_at = now_text();
  writer_->close_part();
  write_index();
}

void LocalRecorder::stop(platform::RecordingFault fault) {
  if (!open_ || stopped_) return;
  stopped_ = true;
  awaiting_part_ = false;
  // Set before end_part(), whose index write must already carry the reason.
  index_.stopped = fault_name(fault);
  if (stream_) {
    end_part();  // writes the index too
  } else {
    write_index();
  }
  // Deferred because stop() can run inside stream_message(); the handler then never runs in the
  // middle of a stream's call.
  later([this, fault] {
    auto handler = on_stopped;
    if (handler) handler(fault);
  });
}

void LocalRecorder::write_index() { writer_->write_index(index_); }

void LocalRecorder::later(std::function<void()> task) {
  // A weak pointer, so a waiting task does not keep the token alive after the recorder is gone.
  std::weak_ptr<int> alive = alive_;
  post_([alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

}  // namespace vexa::media
