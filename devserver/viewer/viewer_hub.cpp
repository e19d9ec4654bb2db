/*
 * Takes the tags of published streams and hands them to HTTP-FLV viewers and HLS players. Each tag
 * goes from media() through on_video or on_audio, is converted if a transcoder runs, and is then
 * kept in the cache, sent to the viewers and gathered into the next HLS segment. The first viewer
 * or playlist request starts the transcoders and converts the cache; stop_if_unwatched drops them
 * again. A sink that is cut off is only reset at first, and drop_closed erases its viewer once no
 * loop is running over the list. HLS activity depends on the clock that tick() sets, so tick() has
 * to be called regularly.
 */
#include "devserver/viewer/viewer_hub.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <openssl/rand.h>

#include "devserver/viewer/flv_stream.hpp"

namespace devserver::viewer {
namespace {

constexpr std::uint8_t tag_audio = 8;
constexpr std::uint8_t tag_video = 9;
constexpr int flv_video_spark = 2;
constexpr int flv_video_avc = 7;
constexpr int flv_sound_aac = 10;
// A viewer who arrives on a converted stream gets at most this much of the kept picture.
constexpr std::uint32_t catch_up_ms = 1000;

// The high four bits of the first byte are the frame type, the low four the codec: 0x17 is an
// H.264 key frame, 0x27 an H.264 inter frame, 0x12 a Spark key frame.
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

// Reads the first byte unchecked, as browser_tag does for video: media() turns empty payloads away
// before they can get here or into the cache.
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

/// What browsers are sent of the kept tags: AAC and H.264, not the source's sound or picture
/// before their transcoders ran.
bool browser_tag(std::uint8_t type, std::span<const std::uint8_t> body) {
  return type == tag_audio ? is_aac(body) : (body[0] & 0x0F) == flv_video_avc;
}

std::string random_nonce() {
  std::array<unsigned char, 12> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // High digit first, so 0x3f gives "3f" and the 12 bytes give 24 digits. None of them is '-',
  // which separates the nonce from the sequence number in segment names.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

ViewerHub::~ViewerHub() {
  for (auto& [key, s] : streams_) close_viewers(s);
}

void ViewerHub::published(const Key& key) {
  Stream& s = streams_[key];
  // This must come before the reset below, which would drop the sinks without closing them and
  // leave their ids in viewer_keys_.
  close_viewers(s);  // a stream taken over by a new publisher starts afresh
  s = Stream{};
  s.on_air = true;
  // Sequence numbers start at 0 again with the new Stream, so the new nonce is what keeps an old
  // segment name from matching a segment of this publication.
  s.nonce = random_nonce();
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
  const Stream& s = it->second;
  return {s.on_air, s.video, s.audio, playable(s)};
}

bool ViewerHub::playable(const Stream& s) {
  return s.on_air && (s.video == VideoKind::h264 ||
                      (s.video == VideoKind::spark && SparkTranscoder::available()));
}

// Tags for a key that was not published are ignored. The clean-up comes last because send() may
// have reset sinks while walking the viewers.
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
  // Checked before s.video is set, so that such a frame cannot change the stream's kind and with
  // it whether it is playable.
  if ((body[0] >> 4) == 5) return;  // video info / command frames carry no picture
  s.video = kind;
  if (kind == VideoKind::spark) return on_spark(s, timestamp_ms, body);
  if (kind == VideoKind::h264) on_avc(s, timestamp_ms, body);
}

void ViewerHub::on_spark(Stream& s, std::uint32_t timestamp_ms,
                         std::span<const std::uint8_t> body) {
  if (!s.picture) {
    // Nobody watches: kept as it came from the key frame on, converted when a viewer arrives.
    if (is_key_frame(body)) {
      s.cache.clear();
      s.cache_size = 0;
      s.caching = true;
    }
    keep(s, tag_video, timestamp_ms, body);
    return;
  }
  // The converted tags take the same way as published H.264: the "17 00" tag replaces avc_header
  // and the pictures are kept, sent and gathered.
  for (const VideoTag& t : s.picture->transcode(timestamp_ms, body))
    on_avc(s, t.timestamp_ms, t.body);
}

void ViewerHub::on_avc(Stream& s, std::uint32_t timestamp_ms, std::span<const std::uint8_t> body) {
  if (is_avc_header(body)) {
    // The header is stored apart from the cache, since add_flv_viewer writes it ahead of the kept
    // tags and the muxer takes it as a separate argument.
    s.avc_header.assign(body.begin(), body.end());
    // A new configuration mid-stream (another picture size) reaches viewers in line.
    send(s, tag_video, timestamp_ms, body, true);
    return;
  }
  const bool key = is_key_frame(body);
  // Cleared before the key frame itself is kept, so the cache starts with a picture that needs no
  // earlier one.
  if (key) {
    s.cache.clear();
    s.cache_size = 0;
    s.caching = true;
  }
  keep(s, tag_video, timestamp_ms, body);
  send(s, tag_video, timestamp_ms, body, key);
  gather(s, tag_video, timestamp_ms, body, key);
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
    gather(s, tag_audio, timestamp_ms, body, false);
    return;
  }
  if (!s.transcoder) {
    // Nobody watches: kept as it came, converted when a viewer arrives.
    keep(s, tag_audio, timestamp_ms, body);
    return;
  }
  // A copy, because transcode() may change the header. If it did, viewers get the new header ahead
  // of the tags that depend on it.
  const std::vector<std::uint8_t> header_before = s.transcoder->sequence_header();
  std::vector<AudioTag> tags = s.transcoder->transcode(timestamp_ms, body);
  if (s.transcoder->sequence_header() != header_before && !s.transcoder->sequence_header().empty())
    send(s, tag_audio, timestamp_ms, s.transcoder->sequence_header(), false);
  for (const AudioTag& t : tags) {
    keep(s, tag_audio, t.timestamp_ms, t.body);
    send(s, tag_audio, t.timestamp_ms, t.body, false);
    gather(s, tag_audio, t.timestamp_ms, t.body, false);
  }
}

// A header made by the running transcoder goes before a published one. The result refers into the
// stream or its transcoder, so it must not be held after either changes.
const std::vector<std::uint8_t>& ViewerHub::audio_header(const Stream& s) const {
  if (s.transcoder && !s.transcoder->sequence_header().empty())
    return s.transcoder->sequence_header();
  return s.aac_header;
}

void ViewerHub::keep(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
                     std::span<const std::uint8_t> body) {
  if (!s.caching) return;
  // The whole cache goes, not just its oldest tags: without the key frame at its start the
  // remaining pictures could not be decoded. Sound is not kept either until the next key frame
  // sets caching again.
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

// Rebuilds the cache in its order with the source's tags replaced by converted ones. The new
// transcoders then carry on with the live tags, so the decoder already has its reference pictures.
void ViewerHub::start_transcoding(Stream& s, bool sound, bool picture) {
  if (sound) s.transcoder = std::make_unique<AacTranscoder>();
  if (picture) s.picture = std::make_unique<SparkTranscoder>();
  std::vector<Tag> converted;
  converted.reserve(s.cache.size());
  std::size_t size = 0;
  // Of a long key frame interval only the last second is encoded (the first of it a key frame
  // of its own); the pictures before it are decoded as references only.
  std::uint32_t last_video_ms = 0;
  for (const Tag& t : s.cache) {
    if (t.type == tag_video) last_video_ms = t.timestamp_ms;
  }
  // With the last picture at 5400 ms, encoding starts at 4400 ms. With the last at 700 ms the
  // start is 0, which avoids unsigned wrap-around and encodes everything kept.
  const std::uint32_t encode_from_ms =
      last_video_ms > catch_up_ms ? last_video_ms - catch_up_ms : 0;
  for (Tag& t : s.cache) {
    if (sound && t.type == tag_audio && !is_aac(t.body)) {
      for (AudioTag& a : s.transcoder->transcode(t.timestamp_ms, t.body)) {
        size += a.body.size();
        converted.push_back(Tag{tag_audio, a.timestamp_ms, std::move(a.body)});
      }
    } else if (picture && t.type == tag_video && video_kind(t.body) == VideoKind::spark) {
      for (VideoTag& v :
           s.picture->transcode(t.timestamp_ms, t.body, t.timestamp_ms >= encode_from_ms)) {
        if (is_avc_header(v.body)) {
          s.avc_header = std::move(v.body);
          continue;
        }
        size += v.body.size();
        converted.push_back(Tag{tag_video, v.timestamp_ms, std::move(v.body)});
      }
    } else {
      // Tags that need no conversion move over unchanged. The cache can hold both sorts, for
      // example AAC made for an earlier viewer followed by source sound kept after that viewer
      // left.
      size += t.body.size();
      converted.push_back(std::move(t));
    }
  }
  s.cache = std::move(converted);
  s.cache_size = size;
}

ViewerHub::ViewerId ViewerHub::add_flv_viewer(const Key& key, std::int64_t expiry_s,
                                              std::shared_ptr<ViewerSink> sink) {
  auto it = streams_.find(key);
  // All refusals come before the sink is used. Ids start at 1, so 0 can stand for a refusal.
  if (it == streams_.end() || !playable(it->second) || !sink) return 0;
  Stream& s = it->second;
  // Has to run before anything is written, because it may produce the sequence headers and the
  // converted tags that follow.
  ensure_sound(s);

  scratch_.clear();
  append_flv_header(scratch_, s.audio, true);
  // The sequence headers take the time of the first kept tag, so the viewer's clock does not start
  // at 0 and then jump.
  const std::uint32_t start_ms = s.cache.empty() ? 0 : s.cache.front().timestamp_ms;
  if (!s.avc_header.empty()) append_flv_tag(scratch_, FlvTagType::video, start_ms, s.avc_header);
  if (!audio_header(s).empty())
    append_flv_tag(scratch_, FlvTagType::audio, start_ms, audio_header(s));
  for (const Tag& t : s.cache) {
    if (!browser_tag(t.type, t.body)) continue;
    append_flv_tag(scratch_, t.type == tag_audio ? FlvTagType::audio : FlvTagType::video,
                   t.timestamp_ms, t.body);
  }
  sink->send(scratch_);
  const ViewerId id = next_id_++;
  // If nothing is being cached, the viewer got no key frame to start from, so it begins unsynced
  // and send() holds pictures back until one comes.
  s.viewers.push_back(Viewer{id, expiry_s, std::move(sink), s.caching});
  viewer_keys_[id] = key;
  return id;
}

void ViewerHub::send(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
                     std::span<const std::uint8_t> body, bool key_frame) {
  if (s.viewers.empty()) return;
  // The tag is built once for all viewers. The buffer is overwritten by the next send, so a sink
  // must not hold on to the span it is given.
  scratch_.clear();
  append_flv_tag(scratch_, type == tag_audio ? FlvTagType::audio : FlvTagType::video, timestamp_ms,
                 body);
  for (Viewer& v : s.viewers) {
    if (!v.sink) continue;
    const std::size_t queued = v.sink->queued_bytes();
    // The viewer is only marked here by its empty sink, since erasing it would upset the loop.
    // drop_closed removes it later.
    if (queued >= limits_.close_bytes) {
      v.sink->close();
      v.sink.reset();
      continue;
    }
    if (type == tag_video) {
      // Video stops at drop_bytes but resumes only at a key frame with less than half of that
      // queued, so a slow viewer does not flip at each key frame. By default, 3 MiB queued stops
      // the pictures while sound goes on, a key frame at 1.5 MiB is still skipped, and one at 0.5
      // MiB resumes. Sequence headers pass in either state, so the decoder is set up when pictures
      // return.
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
  // Copied, because erasing the entry would leave a reference to it dangling.
  const Key key = k->second;
  viewer_keys_.erase(k);
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  std::erase_if(s.viewers, [&](const Viewer& v) { return v.id == id; });
  stop_if_unwatched(s);
}

void ViewerHub::tick(std::int64_t now_s) {
  now_s_ = now_s;
  for (auto& [key, s] : streams_) {
    // An unwatched HLS stream gives up its segments, but next_sequence is left alone, so numbers
    // go on rising if players return. A playlist asked for at 100 s with a 10 s limit counts until
    // the tick at 110 s.
    if (!hls_active(s)) {
      s.pending.clear();
      s.segments.clear();
      s.playlists.clear();
    }
    for (Viewer& v : s.viewers) {
      // Strictly less: a viewer whose expiry equals the current second stays until a later tick.
      if (v.sink && v.expiry_s < now_s) {
        v.sink->close();
        v.sink.reset();
      }
    }
    drop_closed(s);
  }
}

// Leaves the transcoders and the cache alone, since the callers replace, erase or destroy the
// stream afterwards.
void ViewerHub::close_viewers(Stream& s) {
  for (Viewer& v : s.viewers) {
    if (v.sink) v.sink->close();
    viewer_keys_.erase(v.id);
  }
  s.viewers.clear();
}

void ViewerHub::drop_closed(Stream& s) {
  std::erase_if(s.viewers, [&](const Viewer& v) {
    if (v.sink) return false;
    viewer_keys_.erase(v.id);
    return true;
  });
  stop_if_unwatched(s);
}

// Both kinds of watcher count: the transcoders run on while an FLV viewer is left or a playlist
// was asked for recently.
void ViewerHub::stop_if_unwatched(Stream& s) {
  // The last browser left: nothing is converted any more.
  if (!s.viewers.empty() || hls_active(s)) return;
  s.transcoder.reset();
  if (s.picture) {
    // The kept H.264 ends here: the next viewer starts from a Spark key frame.
    s.picture.reset();
    s.cache.clear();
    s.cache_size = 0;
    s.caching = false;
  }
}

void ViewerHub::gather(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
                       std::span<const std::uint8_t> body, bool key_frame) {
  if (!hls_active(s)) return;
  // With the pending segment starting at 5000 ms and a limit of 1000 ms, a key frame at 5960 joins
  // it, and one at 7000 cuts a 2000 ms segment and opens the next.
  if (type == tag_video && key_frame && !s.pending.empty() &&
      timestamp_ms - s.pending.front().timestamp_ms >= limits_.segment_ms) {
    cut_segment(s, timestamp_ms);
  }
  // A segment starts at a key frame.
  if (s.pending.empty() && !(type == tag_video && key_frame)) return;
  s.pending.push_back(MediaTag{type, timestamp_ms, {body.begin(), body.end()}});
}

void ViewerHub::cut_segment(Stream& s, std::uint32_t end_ms) {
  auto bytes = mux_ts_segment(s.avc_header, audio_header(s), s.pending);
  // Measured up to the key frame that opens the next segment, so the time of the last picture is
  // included and successive segments leave no gap.
  const std::uint32_t duration_ms = end_ms - s.pending.front().timestamp_ms;
  s.pending.clear();
  // A segment that fails to mux is dropped without using up a sequence number, and the playlists
  // already made stay valid.
  if (bytes.empty()) return;
  s.playlists.clear();
  // Made while bytes still holds the data, as the next statement moves it away.
  auto file = MemoryFile::make(bytes);
  s.segments.push_back(HlsSegment{
      s.next_sequence++, duration_ms,
      std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), std::move(file)});
  // A few past the playlist's, for players that read the playlist just before the cut.
  while (s.segments.size() > limits_.playlist_segments + 3) s.segments.pop_front();
}

// Covers the picture as well as the sound. A transcoder that already runs is left alone, so a
// second viewer does not restart it, and published AAC needs none once its header is known.
void ViewerHub::ensure_sound(Stream& s) {
  const bool sound = s.audio && !s.transcoder && s.aac_header.empty();
  const bool picture = s.video == VideoKind::spark && !s.picture;
  if (sound || picture) start_transcoding(s, sound, picture);
}

std::shared_ptr<const std::vector<std::uint8_t>> ViewerHub::hls_playlist(const Key& key,
                                                                         std::string_view query) {
  auto it = streams_.find(key);
  if (it == streams_.end() || !playable(it->second)) return nullptr;
  Stream& s = it->second;
  // Tested before hls_until_s is extended below, so the seeding happens only when HLS starts or
  // resumes. While it is active, gather() fills pending, and seeding again would duplicate tags.
  if (!hls_active(s)) {
    // From the kept key frame on, so that the first segment is cut at the next one.
    ensure_sound(s);
    s.pending.clear();
    for (const Tag& t : s.cache) {
      if (!browser_tag(t.type, t.body)) continue;
      s.pending.push_back(MediaTag{t.type, t.timestamp_ms, t.body});
    }
  }
  s.hls_until_s = now_s_ + limits_.hls_idle_s;
  for (const auto& [made_for, text] : s.playlists) {
    if (made_for == query) return text;
  }
  // A few queries at once: links of one title to different expiries. More, and the oldest
  // is made again when asked for.
  constexpr std::size_t kept_playlists = 8;
  // New playlists are added at the back, so the first is the one made longest ago.
  if (s.playlists.size() >= kept_playlists) s.playlists.erase(s.playlists.begin());
  auto text = std::make_shared<const std::vector<std::uint8_t>>(render_playlist(s, query));
  s.playlists.emplace_back(std::string(query), text);
  return text;
}

// Lists the newest segments only. With 9 held and 6 shown, sequences 0 to 8 give a playlist that
// starts at 3.
std::vector<std::uint8_t> ViewerHub::render_playlist(const Stream& s,
                                                     std::string_view query) const {
  const std::size_t shown = std::min(s.segments.size(), limits_.playlist_segments);
  const auto first = s.segments.end() - static_cast<std::ptrdiff_t>(shown);
  std::uint32_t longest_ms = limits_.segment_ms;
  for (auto seg = first; seg != s.segments.end(); ++seg)
    longest_ms = std::max(longest_ms, seg->duration_ms);
  // The target duration is rounded up to whole seconds, so 2001 ms gives 3. With no segment to
  // show, first is not dereferenced and the number announced is that of the first segment to come.
  std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                     std::to_string((longest_ms + 999) / 1000) + "\n#EXT-X-MEDIA-SEQUENCE:" +
                     std::to_string(shown ? first->sequence : s.next_sequence) + "\n";
  for (auto seg = first; seg != s.segments.end(); ++seg) {
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", seg->duration_ms / 1000.0);
    text += "#EXTINF:" + std::string(duration) + ",\nseg/" + s.nonce + "-" +
            std::to_string(seg->sequence) + ".ts" + std::string(query) + "\n";
  }
  return {text.begin(), text.end()};
}

// Returns a copy that shares the bytes, so a response can go on sending a segment after it has
// left the deque.
std::optional<HlsSegment> ViewerHub::hls_segment(const Key& key, std::string_view name) const {
  auto it = streams_.find(key);
  if (it == streams_.end()) return std::nullopt;
  const Stream& s = it->second;
  // NONCE-SEQUENCE.ts
  const std::string prefix = s.nonce + "-";
  if (s.nonce.empty() || !name.starts_with(prefix) || !name.ends_with(".ts")) return std::nullopt;
  // The prefix ends in '-', which ".ts" does not contain, so the two cannot overlap and the length
  // cannot go below zero. With nonce "ab", "ab-12.ts" gives "12".
  const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - 3);
  std::uint64_t sequence = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), sequence);
  // The whole text has to be digits that fit in 64 bits: "12x", an empty number and an overflowing
  // one all find nothing.
  if (number.empty() || ec != std::errc{} || end != number.data() + number.size())
    return std::nullopt;
  for (const HlsSegment& seg : s.segments) {
    if (seg.sequence == sequence) return seg;
  }
  return std::nullopt;
}

std::size_t ViewerHub::viewer_count(const Key& key) const {
  auto it = streams_.find(key);
  return it == streams_.end() ? 0 : it->second.viewers.size();
}

bool ViewerHub::transcoding(const Key& key) const {
  auto it = streams_.find(key);
  return it != streams_.end() && it->second.transcoder != nullptr;
}

bool ViewerHub::transcoding_picture(const Key& key) const {
  auto it = streams_.find(key);
  return it != streams_.end() && it->second.picture != nullptr;
}

}  // namespace devserver::viewer
