#include "devserver/viewer/viewer_hub.hpp"

#include <algorithm>

#include "devserver/viewer/flv_stream.hpp"

namespace devserver::viewer {
namespace {

constexpr std::uint8_t tag_audio = 8;
constexpr std::uint8_t tag_video = 9;
constexpr int flv_video_spark = 2;
constexpr int flv_video_avc = 7;
constexpr int flv_sound_aac = 10;

bool is_key_frame(std::span<const std::uint8_t> body) {
  return !body.empty() && (body[0] >> 4) == 1;
}
bool is_avc_header(std::span<const std::uint8_t> body) {
  return body.size() >= 2 && (body[0] & 0x0F) == flv_video_avc && body[1] == 0;
}
bool is_aac(std::span<const std::uint8_t> body) {
  return !body.empty() && (body[0] >> 4) == flv_sound_aac;
}
bool is_aac_header(std::span<const std::uint8_t> body) {
  return is_aac(body) && body.size() >= 2 && body[1] == 0;
}

VideoKind video_kind(std::span<const std::uint8_t> body) {
  switch (body[0] & 0x0F) {
    case flv_video_avc:
      return VideoKind::h264;
    case flv_video_spark:
      return VideoKind::spark;
    default:
      return VideoKind::other;
  }
}

}  // namespace

ViewerHub::~ViewerHub() {
  for (auto& [key, s] : streams_) close_viewers(s);
}

void ViewerHub::published(const Key& key) {
  Stream& s = streams_[key];
  close_viewers(s);  // a stream taken over by a new publisher starts afresh
  s = Stream{};
  s.on_air = true;
}

void ViewerHub::unpublished(const Key& key) {
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  close_viewers(it->second);
  streams_.erase(it);
}

StreamInfo ViewerHub::info(const Key& key) const {
  auto it = streams_.find(key);
  if (it == streams_.end()) return {};
  return {it->second.on_air, it->second.video, it->second.audio};
}

void ViewerHub::media(const Key& key, const rtmp::MediaEvent& event) {
  auto it = streams_.find(key);
  if (it == streams_.end() || !it->second.on_air || event.payload.empty()) return;
  if (event.type == rtmp::MessageType::video) {
    on_video(it->second, event.timestamp_ms, event.payload);
  } else if (event.type == rtmp::MessageType::audio) {
    on_audio(it->second, event.timestamp_ms, event.payload);
  }
  drop_closed(it->second);
}

void ViewerHub::on_video(Stream& s, std::uint32_t timestamp_ms,
                         std::span<const std::uint8_t> body) {
  const VideoKind kind = video_kind(body);
  if ((body[0] >> 4) == 5) return;  // video info / command frames carry no picture
  s.video = kind;
  if (kind != VideoKind::h264) return;
  if (is_avc_header(body)) {
    s.avc_header.assign(body.begin(), body.end());
    // A new configuration mid-stream (another picture size) reaches viewers in line.
    send(s, tag_video, timestamp_ms, body, true);
    return;
  }
  const bool key = is_key_frame(body);
  if (key) {
    s.cache.clear();
    s.cache_size = 0;
    s.caching = true;
  }
  keep(s, tag_video, timestamp_ms, body);
  send(s, tag_video, timestamp_ms, body, key);
}

void ViewerHub::on_audio(Stream& s, std::uint32_t timestamp_ms,
                         std::span<const std::uint8_t> body) {
  s.audio = true;
  if (is_aac(body)) {
    if (is_aac_header(body)) {
      s.aac_header.assign(body.begin(), body.end());
      send(s, tag_audio, timestamp_ms, body, false);
      return;
    }
    keep(s, tag_audio, timestamp_ms, body);
    send(s, tag_audio, timestamp_ms, body, false);
    return;
  }
  if (!s.transcoder) {
    // Nobody watches: kept as it came, converted when a viewer arrives.
    keep(s, tag_audio, timestamp_ms, body);
    return;
  }
  const std::vector<std::uint8_t> header_before = s.transcoder->sequence_header();
  std::vector<AudioTag> tags = s.transcoder->transcode(timestamp_ms, body);
  if (s.transcoder->sequence_header() != header_before && !s.transcoder->sequence_header().empty())
    send(s, tag_audio, timestamp_ms, s.transcoder->sequence_header(), false);
  for (const AudioTag& t : tags) {
    keep(s, tag_audio, t.timestamp_ms, t.body);
    send(s, tag_audio, t.timestamp_ms, t.body, false);
  }
}

const std::vector<std::uint8_t>& ViewerHub::audio_header(const Stream& s) const {
  if (s.transcoder && !s.transcoder->sequence_header().empty())
    return s.transcoder->sequence_header();
  return s.aac_header;
}

void ViewerHub::keep(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
                     std::span<const std::uint8_t> body) {
  if (!s.caching) return;
  if (s.cache_size + body.size() > limits_.cache_bytes) {
    // A key frame interval too long to keep: the next viewers wait for a key frame.
    s.cache.clear();
    s.cache_size = 0;
    s.caching = false;
    return;
  }
  s.cache.push_back(Tag{type, timestamp_ms, {body.begin(), body.end()}});
  s.cache_size += body.size();
}

void ViewerHub::start_transcoding(Stream& s) {
  s.transcoder = std::make_unique<AacTranscoder>();
  std::vector<Tag> converted;
  converted.reserve(s.cache.size());
  std::size_t size = 0;
  for (Tag& t : s.cache) {
    if (t.type != tag_audio || is_aac(t.body)) {
      size += t.body.size();
      converted.push_back(std::move(t));
      continue;
    }
    for (AudioTag& a : s.transcoder->transcode(t.timestamp_ms, t.body)) {
      size += a.body.size();
      converted.push_back(Tag{tag_audio, a.timestamp_ms, std::move(a.body)});
    }
  }
  s.cache = std::move(converted);
  s.cache_size = size;
}

ViewerHub::ViewerId ViewerHub::add_flv_viewer(const Key& key, std::int64_t expiry_s,
                                              std::shared_ptr<ViewerSink> sink) {
  auto it = streams_.find(key);
  if (it == streams_.end() || !it->second.on_air || it->second.video != VideoKind::h264 || !sink)
    return 0;
  Stream& s = it->second;
  if (s.audio && !s.transcoder && !s.aac_header.size()) start_transcoding(s);

  scratch_.clear();
  append_flv_header(scratch_, s.audio, true);
  const std::uint32_t start_ms = s.cache.empty() ? 0 : s.cache.front().timestamp_ms;
  if (!s.avc_header.empty()) append_flv_tag(scratch_, FlvTagType::video, start_ms, s.avc_header);
  if (!audio_header(s).empty())
    append_flv_tag(scratch_, FlvTagType::audio, start_ms, audio_header(s));
  for (const Tag& t : s.cache) {
    if (t.type == tag_audio && !is_aac(t.body)) continue;
    append_flv_tag(scratch_, t.type == tag_audio ? FlvTagType::audio : FlvTagType::video,
                   t.timestamp_ms, t.body);
  }
  sink->send(scratch_);
  const ViewerId id = next_id_++;
  s.viewers.push_back(Viewer{id, expiry_s, std::move(sink), s.caching});
  viewer_keys_[id] = key;
  return id;
}

void ViewerHub::send(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
                     std::span<const std::uint8_t> body, bool key_frame) {
  if (s.viewers.empty()) return;
  scratch_.clear();
  append_flv_tag(scratch_, type == tag_audio ? FlvTagType::audio : FlvTagType::video, timestamp_ms,
                 body);
  for (Viewer& v : s.viewers) {
    if (!v.sink) continue;
    const std::size_t queued = v.sink->queued_bytes();
    if (queued >= limits_.close_bytes) {
      v.sink->close();
      v.sink.reset();
      continue;
    }
    if (type == tag_video) {
      if (queued >= limits_.drop_bytes) v.video_synced = false;
      if (!v.video_synced && key_frame && queued < limits_.drop_bytes / 2) v.video_synced = true;
      if (!v.video_synced && !is_avc_header(body)) continue;
    }
    v.sink->send(scratch_);
  }
}

void ViewerHub::remove_viewer(ViewerId id) {
  auto k = viewer_keys_.find(id);
  if (k == viewer_keys_.end()) return;
  const Key key = k->second;
  viewer_keys_.erase(k);
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  std::erase_if(s.viewers, [&](const Viewer& v) { return v.id == id; });
  // The last browser left: the sound is no longer converted.
  if (s.viewers.empty()) s.transcoder.reset();
}

void ViewerHub::tick(std::int64_t now_s) {
  for (auto& [key, s] : streams_) {
    for (Viewer& v : s.viewers) {
      if (v.sink && v.expiry_s < now_s) {
        v.sink->close();
        v.sink.reset();
      }
    }
    drop_closed(s);
  }
}

void ViewerHub::close_viewers(Stream& s) {
  for (Viewer& v : s.viewers) {
    if (v.sink) v.sink->close();
    viewer_keys_.erase(v.id);
  }
  s.viewers.clear();
}

void ViewerHub::drop_closed(Stream& s) {
  const bool had = !s.viewers.empty();
  std::erase_if(s.viewers, [&](const Viewer& v) {
    if (v.sink) return false;
    viewer_keys_.erase(v.id);
    return true;
  });
  if (had && s.viewers.empty()) s.transcoder.reset();
}

std::size_t ViewerHub::viewer_count(const Key& key) const {
  auto it = streams_.find(key);
  return it == streams_.end() ? 0 : it->second.viewers.size();
}

bool ViewerHub::transcoding(const Key& key) const {
  auto it = streams_.find(key);
  return it != streams_.end() && it->second.transcoder != nullptr;
}

}  // namespace devserver::viewer
