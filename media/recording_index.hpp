#pragma once
// The index of one local recording: a small JSON file beside its parts, replaced whole each
// time it changes (written aside, then renamed over the old one), so it is never torn.
//   {"title": "...", "started_at": "2027-01-03T18:47:00+09:00", "ended_at": "..." | null,
//    "stopped": null | "folder_unusable" | "disk_full" | "write_failed" | "fell_behind",
//    "parts": [{"file": "TITLE_20270103-184700_1.flv", "started_at": "...", "ended_at": ...,
//               "gap_before_ms": null | 3450, "first_ms": 0, "last_ms": 61234,
//               "video_frames": 1834, "audio_packets": 3190}, ...]}
// A part ends when its connection does; the next one begins when the broadcast is on air again,
// gap_before_ms after. The counts are of the messages the stream handed over for the part: video
// frames (codec headers not counted) and audio packets.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vexa::media {

struct RecordingPart {
  std::string file;  // name in the recording's folder
  std::string started_at;
  std::string ended_at;  // empty while the part is written
  std::optional<std::int64_t> gap_before_ms;
  std::uint32_t first_ms = 0;  // media timestamps of the part's first and last message
  std::uint32_t last_ms = 0;
  std::uint64_t video_frames = 0;
  std::uint64_t audio_packets = 0;
};

struct RecordingIndex {
  std::string title;
  std::string started_at;
  std::string ended_at;  // empty while the recording goes on
  std::string stopped;   // why it stopped by itself; empty when it did not
  std::vector<RecordingPart> parts;
};

std::string index_json(const RecordingIndex& index);

// "2027-01-03T18:47:00+09:00": local time with its offset.
std::string local_time_text(std::time_t t);

}  // namespace vexa::media
