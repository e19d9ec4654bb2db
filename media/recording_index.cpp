/*
 * Turns a recording's index into JSON text and formats local times for it. index_json() builds an
 * object per part, then the outer object around them, and passes fields that may still be unset
 * through text_or_null(). Times arrive here as finished text, made earlier with local_time_text().
 */
#include "media/recording_index.hpp"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

namespace vexa::media {

namespace {

nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

}  // namespace

std::string index_json(const RecordingIndex& index) {
  // Made an array explicitly, so a recording without parts gives [] and not null.
  nlohmann::json parts = nlohmann::json::array();
  for (const RecordingPart& p : index.parts) {
    // gap_before_ms is null for a part without a gap value, which differs from a measured gap of
    // 0.
    parts.push_back({{"file", p.file},
                     {"started_at", p.started_at},
                     {"ended_at", text_or_null(p.ended_at)},
                     {"gap_before_ms",
                      p.gap_before_ms ? nlohmann::json(*p.gap_before_ms) : nlohmann::json(nullptr)},
                     {"first_ms", p.first_ms},
                     {"last_ms", p.last_ms},
                     {"video_frames", p.video_frames},
                     {"audio_packets", p.audio_packets}});
  }
  // nlohmann::json sorts object keys, so the order written here is not the order in the output.
  const nlohmann::json j = {{"title", index.title},
                            {"started_at", index.started_at},
                            {"ended_at", text_or_null(index.ended_at)},
                            {"stopped", text_or_null(index.stopped)},
                            {"parts", parts}};
  // Titles are Japanese: kept as UTF-8; bytes that are not are replaced, never thrown on.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string local_time_text(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char when[32];
  char zone[8];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);
  // %z gives +0900; ISO 8601 readers want +09:00.
  const std::string offset = zone;
  // "+0900" becomes "+09", ":" and "00"; an offset of another length is appended unchanged.
  if (offset.size() != 5) return std::string(when) + offset;
  return std::string(when) + offset.substr(0, 3) + ":" + offset.substr(3);
}

}  // namespace vexa::media
