#pragma once
// The local recording of broadcasts (platform/recording.hpp) into FLV files: one file per part,
// a part per connection the broadcast was on air over, and the index beside them
// (recording_index.hpp). FLV carries every codec the client sends (H.264, Sorenson Spark,
// Nellymoser, Speex) and is read tag by tag, so a file cut anywhere is readable up to its last
// whole tag. The published streams hand over what they queue; the disk work is done by the
// RecordingWriter's thread, and this side never waits for it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "media/owner_thread.hpp"
#include "media/recording_index.hpp"
#include "media/recording_writer.hpp"
#include "platform/recording.hpp"

namespace vexa::media {

class LocalRecorder final : public platform::LocalRecording {
 public:
  // Media waiting for the disk: about a minute of a 2 Mbit/s stream. A disk slower than the
  // stream for that long stops the recording; memory never grows past it.
  static constexpr std::size_t default_max_queued_bytes = std::size_t{16} << 20;

  LocalRecorder(std::string folder, PostToOwner post,
                std::size_t max_queued_bytes = default_max_queued_bytes);
  ~LocalRecorder() override;  // ends the recording and writes out what is queued

  void begin(const std::string& title, bool resumed) override;
  void end() override;

  // What the published streams queue, on the event thread. Only the stream that publishes
  // first after begin() is recorded, until it ends.
  void stream_published(const void* stream);
  void stream_message(const void* stream, std::uint8_t tag_type, std::uint32_t timestamp_ms,
                      std::span<const std::uint8_t> body);
  void stream_ended(const void* stream);

  const std::string& folder() const { return folder_; }
  // On the event thread: the index of the recording that began has its path (the parts are
  // beside it, named in it).
  std::function<void(const std::string& index_path)> on_named;

 private:
  void end_part();
  void stop(platform::RecordingFault fault);
  void write_index();
  // Runs task on a later turn of the event thread, unless this recorder has gone.
  void later(std::function<void()> task);

  const std::string folder_;
  const PostToOwner post_;
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<RecordingWriter> writer_;

  std::uint64_t recording_ = 0;   // id of the current recording
  bool open_ = false;             // between begin() and end()
  bool stopped_ = false;          // it stopped by itself
  bool awaiting_part_ = false;    // the next stream that publishes opens a part
  const void* stream_ = nullptr;  // whose part is open
  bool part_has_media_ = false;
  RecordingIndex index_;
  std::chrono::steady_clock::time_point part_ended_;
};

}  // namespace vexa::media
