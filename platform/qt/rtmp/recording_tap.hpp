/*
 * Forwards the start, messages and end of published streams to a local recorder, with the stream's
 * address as the key throughout.
 */
#pragma once
// The published streams' tap into the local recording of media/.

#include "media/local_recorder.hpp"
#include "platform/qt/rtmp/publish_tap.hpp"

namespace vexa::platform::qt {

class RecordingTap final : public PublishTap {
 public:
  explicit RecordingTap(media::LocalRecorder& recorder) : recorder_(recorder) {}
  void published(const void* stream) override { recorder_.stream_published(stream); }
  void queued(const void* stream, const MediaPacket& packet) override {
    // The kind goes over as its number: 8 for audio, 9 for video, 18 for data.
    recorder_.stream_message(stream, static_cast<std::uint8_t>(packet.kind), packet.timestamp_ms,
                             packet.payload);
  }
  void ended(const void* stream) override { recorder_.stream_ended(stream); }

 private:
  // Not owned: the recorder must outlive the tap.
  media::LocalRecorder& recorder_;
};

}  // namespace vexa::platform::qt
