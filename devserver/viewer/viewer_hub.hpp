#pragma once
// Published streams as browsers receive them: H.264 as published, the sound in AAC (made
// only while a browser watches), and the tags since the last key frame kept, so that a
// viewer who arrives on air gets a picture at once instead of at the next key frame.
// Fed by the media server like any tap; HTTP-FLV viewers are byte sinks on the web side.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devserver/base/memory_file.hpp"
#include "devserver/viewer/aac_transcoder.hpp"
#include "devserver/viewer/spark_transcoder.hpp"
#include "devserver/viewer/ts_segment.hpp"
#include "rtmp/events.hpp"

namespace devserver::viewer {

/// Where one viewer's bytes go (an HTTP response body that stays open).
class ViewerSink {
 public:
  virtual ~ViewerSink() = default;
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  /// Bytes handed over and not yet sent.
  virtual std::size_t queued_bytes() const = 0;
  /// Ends the response once the queued bytes are out.
  virtual void close() = 0;
};

enum class VideoKind : std::uint8_t { none = 1, h264, spark, other };

struct StreamInfo {
  bool on_air = false;
  VideoKind video = VideoKind::none;
  bool audio = false;
  /// On air with a picture browsers get: H.264, or Spark converted to it.
  bool playable = false;
};

struct HubLimits {
  /// Tags kept since the last key frame; past it the cache waits for the next key frame.
  std::size_t cache_bytes = 8 * 1024 * 1024;
  /// Queued bytes above which a viewer skips video until the next key frame.
  std::size_t drop_bytes = 2 * 1024 * 1024;
  /// Queued bytes at which a viewer is cut off.
  std::size_t close_bytes = 16 * 1024 * 1024;
  /// HLS: a segment ends at the first key frame after this much media.
  std::uint32_t segment_ms = 1000;
  /// HLS: segments in the playlist.
  std::size_t playlist_segments = 6;
  /// HLS: segments are made while a playlist was asked for within this time.
  std::int64_t hls_idle_s = 10;
};

/// One HLS segment, shared with the responses that send it.
struct HlsSegment {
  std::uint64_t sequence = 0;
  std::uint32_t duration_ms = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const MemoryFile> file;  ///< the same bytes, to send by sendfile; may be null
};

class ViewerHub {
 public:
  /// Streams of one application group share names, as in the relay.
  using Key = std::pair<int, std::string>;
  using ViewerId = std::uint64_t;

  explicit ViewerHub(HubLimits limits = {}) : limits_(limits) {}
  ~ViewerHub();

  // What the media server sees of each publication.
  void published(const Key& key);
  void media(const Key& key, const rtmp::MediaEvent& event);
  void unpublished(const Key& key);

  StreamInfo info(const Key& key) const;

  /// Starts an HTTP-FLV viewer on a playable stream: the header, the sequence headers and
  /// the kept tags at once, then the live. 0 (and the sink untouched) when the stream is not
  /// on air or not playable. The viewer ends at `expiry_s` (see tick()), when
  /// the publication ends, or when it falls too far behind.
  ViewerId add_flv_viewer(const Key& key, std::int64_t expiry_s, std::shared_ptr<ViewerSink> sink);
  /// The sink is gone (its connection closed).
  void remove_viewer(ViewerId id);
  /// Cuts off the viewers whose expiry is past.
  void tick(std::int64_t now_s);

  /// The live playlist of a playable stream; segment addresses are "seg/NAME.ts" plus
  /// `query`. Asking keeps the segments coming (and the sound converted) for a while. Null
  /// when there is no such stream; a playlist without segments until the first is cut. Made
  /// once per cut for each of a few queries, and shared by the responses.
  std::shared_ptr<const std::vector<std::uint8_t>> hls_playlist(const Key& key,
                                                                std::string_view query);
  /// A segment of the playlist by its NAME; none when it is unknown or gone.
  std::optional<HlsSegment> hls_segment(const Key& key, std::string_view name) const;

  std::size_t viewer_count(const Key& key) const;
  /// Whether the sound of the stream is being transcoded now.
  bool transcoding(const Key& key) const;
  /// Whether the picture of the stream (Spark) is being transcoded now.
  bool transcoding_picture(const Key& key) const;

 private:
  struct Tag {
    std::uint8_t type = 0;  // 8 audio, 9 video
    std::uint32_t timestamp_ms = 0;
    std::vector<std::uint8_t> body;  // AAC and H.264, or the source's until a transcoder runs
  };
  struct Viewer {
    ViewerId id = 0;
    std::int64_t expiry_s = 0;
    std::shared_ptr<ViewerSink> sink;
    bool video_synced = true;  // false: skips video until the next key frame
  };
  struct Stream {
    bool on_air = false;
    VideoKind video = VideoKind::none;
    bool audio = false;
    std::vector<std::uint8_t> avc_header;  // FLV video body "17 00 ..."
    std::vector<std::uint8_t> aac_header;  // FLV audio body "AF 00 ...", published AAC only
    std::vector<Tag> cache;                // from the last key frame on
    std::size_t cache_size = 0;
    bool caching = false;  // false: waits for a key frame
    std::unique_ptr<AacTranscoder> transcoder;
    std::unique_ptr<SparkTranscoder> picture;
    std::vector<Viewer> viewers;
    // HLS, while someone asks for the playlist.
    std::int64_t hls_until_s = 0;
    std::string nonce;  // names this publication's segments: unguessable, so never a key
    std::vector<MediaTag> pending;  // the segment being gathered, from a key frame on
    std::deque<HlsSegment> segments;
    std::uint64_t next_sequence = 0;
    // The playlist as made for the last queries (the viewers of one link share theirs);
    // dropped at each cut.
    std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>> playlists;
  };

  void on_video(Stream& s, std::uint32_t timestamp_ms, std::span<const std::uint8_t> body);
  void on_avc(Stream& s, std::uint32_t timestamp_ms, std::span<const std::uint8_t> body);
  void on_spark(Stream& s, std::uint32_t timestamp_ms, std::span<const std::uint8_t> body);
  static bool playable(const Stream& s);
  void on_audio(Stream& s, std::uint32_t timestamp_ms, std::span<const std::uint8_t> body);
  /// The AAC sequence header viewers of the stream get (published or made here).
  const std::vector<std::uint8_t>& audio_header(const Stream& s) const;
  /// Starts the transcoders the stream needs and converts what the cache keeps of its source.
  void start_transcoding(Stream& s, bool sound, bool picture);
  void keep(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
            std::span<const std::uint8_t> body);
  void send(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
            std::span<const std::uint8_t> body, bool key_frame);
  void close_viewers(Stream& s);
  bool hls_active(const Stream& s) const { return s.hls_until_s > now_s_; }
  void gather(Stream& s, std::uint8_t type, std::uint32_t timestamp_ms,
              std::span<const std::uint8_t> body, bool key_frame);
  void cut_segment(Stream& s, std::uint32_t end_ms);
  std::vector<std::uint8_t> render_playlist(const Stream& s, std::string_view query) const;
  void ensure_sound(Stream& s);
  /// No FLV viewer and no HLS one: the sound is no longer converted.
  void stop_if_unwatched(Stream& s);
  void drop_closed(Stream& s);

  HubLimits limits_;
  std::map<Key, Stream> streams_;
  std::map<ViewerId, Key> viewer_keys_;
  ViewerId next_id_ = 1;
  std::int64_t now_s_ = 0;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace devserver::viewer
