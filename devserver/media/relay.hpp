#pragma once
// The live relay: one published stream to many players. A player starts with the metadata,
// then at a key frame preceded by the cached AVC/AAC sequence headers. A player whose
// connection falls behind drops frames and starts again at the next key frame, so a slow
// player never makes the server's memory grow without bound.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devserver/media/fanout_message.hpp"
#include "devserver/media/shared_bytes.hpp"
#include "rtmp/events.hpp"
#include "rtmp/server_session.hpp"

namespace devserver::media {

using ClientId = std::uint64_t;

/// What the relay needs of the server that owns the connections.
class RelayHost {
 public:
  /// The player's session, or nullptr when the client is gone.
  virtual rtmp::ServerSession* session_of(ClientId client) = 0;
  /// Bytes queued towards the client and not yet taken by its transport.
  virtual std::size_t queued_bytes(ClientId client) = 0;
  /// The client has new output.
  virtual void touched(ClientId client) = 0;
  /// The client's queue passed the close limit: it reads nothing and is disconnected.
  virtual void overflowed(ClientId client) = 0;
  /// Sends an audio or video message to the player on `stream_id` (its chunks shared with the
  /// other players where the connection allows, else through its session).
  virtual void send_media(ClientId client, std::uint32_t stream_id, FanoutMessage& message) = 0;

 protected:
  ~RelayHost() = default;
};

struct RelayLimits {
  /// Queued bytes above which a player drops video and waits for the next key frame
  /// (inter frames are dropped from half of it on).
  std::size_t drop_bytes = 4 * 1024 * 1024;
  /// Queued bytes at which the player is disconnected.
  std::size_t close_bytes = 32 * 1024 * 1024;
};

struct RelayStats {
  std::uint64_t frames_in = 0;
  std::uint64_t bytes_in = 0;
  std::uint64_t frames_out = 0;
  std::uint64_t bytes_out = 0;
  std::uint64_t frames_dropped = 0;
};

namespace flv {
bool is_video_key_frame(std::span<const std::uint8_t> tag) noexcept;
bool is_avc_sequence_header(std::span<const std::uint8_t> tag) noexcept;
bool is_aac_sequence_header(std::span<const std::uint8_t> tag) noexcept;
}  // namespace flv

class Relay {
 public:
  /// Streams of one application group share names; `group` tells the groups apart.
  using Key = std::pair<int, std::string>;

  Relay(RelayHost& host, RelayLimits limits) : host_(host), limits_(limits), chunker_(pool_) {}

  /// False when the name is already published in the group.
  bool publish(const Key& key, ClientId publisher, std::uint32_t stream_id);
  /// Ends a publication: players get "NetStream.Play.UnpublishNotify" and stay subscribed
  /// for a new publisher of the name.
  void unpublish(const Key& key);
  bool is_published(const Key& key) const;

  /// Starts a player on a published stream (Play.Start, metadata). False when the name is
  /// not published; the caller then refuses the play. A `duration_ms` above 0 ends the
  /// play with "NetStream.Play.Stop" after that much media time.
  bool play(const Key& key, ClientId player, std::uint32_t stream_id, double duration_ms = -1000);
  /// False when that stream of the player played nothing.
  bool stop_playing(ClientId player, std::uint32_t stream_id);
  /// Drops every play of the client.
  void remove_player(ClientId player);

  void media(const Key& key, const rtmp::MediaEvent& event);
  void data(const Key& key, const rtmp::DataEvent& event);

  std::size_t player_count(const Key& key) const;
  const RelayStats& stats() const noexcept { return stats_; }

 private:
  struct Player {
    ClientId client = 0;
    std::uint32_t stream_id = 0;
    bool started = false;       // a frame was sent
    bool video_synced = false;  // video flows from a key frame on
    bool audio_header_sent = false;
    double duration_ms = -1000;  // > 0: stop after this much media time
    std::uint32_t first_timestamp_ms = 0;
    bool finished = false;
  };
  struct Stream {
    ClientId publisher = 0;  // 0 = not published (players wait)
    std::uint32_t publisher_stream = 0;
    std::vector<std::uint8_t> metadata;  // AMF0 body ["onMetaData", values...]
    std::vector<std::uint8_t> avc_header;
    std::vector<std::uint8_t> aac_header;
    bool has_video = false;
    std::vector<Player> players;
  };

  /// The frame and the stream's sequence headers, chunked at most once per player shape.
  struct Outgoing {
    FanoutMessage frame;
    FanoutMessage avc_header;
    FanoutMessage aac_header;
  };
  /// Sends one frame to one player under the drop rules; false when it was dropped.
  bool deliver(Stream& stream, Player& player, Outgoing& out, bool key_frame);
  void send_metadata(const Stream& stream, const Player& player);
  /// Ends the plays whose duration is over.
  void finish_players(Stream& stream);
  void forget_if_unused(const Key& key);

  RelayHost& host_;
  RelayLimits limits_;
  BufferPool pool_;
  FanoutChunker chunker_;
  std::map<Key, Stream> streams_;
  RelayStats stats_;
};

}  // namespace devserver::media
