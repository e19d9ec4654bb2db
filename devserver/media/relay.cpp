/*
 * Passes a publisher's audio, video and data to the players of the same stream key, and keeps the
 * latest metadata and the AVC and AAC sequence headers so that a late player can start decoding.
 * publish() opens an entry, play() adds a player to it, and media() runs frames through deliver(),
 * which decides per player whether to send, drop or wait for a key frame. Sessions are looked up
 * through the host by client id and may be null; touched() tells the host which clients had their
 * session written to. unpublish() and the removal of players erase an entry once it has neither
 * publisher nor players.
 */
#include "devserver/media/relay.hpp"

#include <algorithm>

namespace devserver::media {

namespace flv {

// The high four bits hold the frame type: 0x17 gives 1, a key frame, and 0x27 gives 2. An AVC
// sequence header starting 0x17 0x00 passes this test too, so media() must sort headers out first.
bool is_video_key_frame(std::span<const std::uint8_t> tag) noexcept {
  return !tag.empty() && (tag[0] >> 4) == 1;
}

bool is_avc_sequence_header(std::span<const std::uint8_t> tag) noexcept {
  return tag.size() >= 2 && (tag[0] & 0x0F) == 7 && tag[1] == 0;
}

bool is_aac_sequence_header(std::span<const std::uint8_t> tag) noexcept {
  return tag.size() >= 2 && (tag[0] >> 4) == 10 && tag[1] == 0;
}

}  // namespace flv

bool Relay::publish(const Key& key, ClientId publisher, std::uint32_t stream_id) {
  Stream& s = streams_[key];
  // A second publisher is refused, even if it is the same client. The operator[] above leaves no
  // stray entry in that case, because a set publisher means the entry was already there.
  if (s.publisher != 0) return false;
  s.publisher = publisher;
  s.publisher_stream = stream_id;
  s.metadata.clear();
  s.avc_header.clear();
  s.aac_header.clear();
  s.has_video = false;
  for (Player& p : s.players) {
    // Players that stayed through an unpublish start over: clearing the sync, header and start
    // flags makes them wait for the new publisher's headers and key frame. Only the duration limit
    // carries over, counted again from the first new frame.
    Player fresh{p.client, p.stream_id};
    fresh.duration_ms = p.duration_ms;
    p = fresh;
    if (auto* session = host_.session_of(p.client)) {
      (void)session->send_status(p.stream_id, "status", "NetStream.Play.PublishNotify",
                                 key.second + " is now published.");
      host_.touched(p.client);
    }
  }
  return true;
}

void Relay::unpublish(const Key& key) {
  auto it = streams_.find(key);
  if (it == streams_.end() || it->second.publisher == 0) return;
  // Players stay in the entry, so a later publish() under the same key resumes them without a new
  // play. With players left, forget_if_unused() below keeps the entry.
  it->second.publisher = 0;
  for (Player& p : it->second.players) {
    if (auto* session = host_.session_of(p.client)) {
      session->send_user_control(rtmp::UserControlType::stream_eof, p.stream_id);
      (void)session->send_status(p.stream_id, "status", "NetStream.Play.UnpublishNotify",
                                 key.second + " is now unpublished.");
      host_.touched(p.client);
    }
  }
  forget_if_unused(key);
}

bool Relay::is_published(const Key& key) const {
  auto it = streams_.find(key);
  return it != streams_.end() && it->second.publisher != 0;
}

bool Relay::play(const Key& key, ClientId player, std::uint32_t stream_id, double duration_ms) {
  auto it = streams_.find(key);
  if (it == streams_.end() || it->second.publisher == 0) return false;
  rtmp::ServerSession* session = host_.session_of(player);
  // A true result from accept_play() means refusal. It is asked before stop_playing(), so a
  // refused play leaves what this stream id was already playing untouched.
  if (session == nullptr || session->accept_play(stream_id)) return false;
  Stream& s = it->second;
  // Ends an earlier play on the same stream id, whatever key it was on, so that one id never
  // receives two streams. The reference `s` survives this, because an entry with a publisher is
  // not erased.
  stop_playing(player, stream_id);
  Player p{player, stream_id};
  p.duration_ms = duration_ms;
  s.players.push_back(p);
  send_metadata(s, s.players.back());
  host_.touched(player);
  return true;
}

bool Relay::stop_playing(ClientId player, std::uint32_t stream_id) {
  bool played = false;
  for (auto it = streams_.begin(); it != streams_.end();) {
    auto& players = it->second.players;
    const auto gone = std::remove_if(players.begin(), players.end(), [&](const Player& p) {
      return p.client == player && p.stream_id == stream_id;
    });
    played = played || gone != players.end();
    players.erase(gone, players.end());
    // Taken before the call below, which may erase the entry `it` points to.
    auto next = std::next(it);
    forget_if_unused(it->first);
    it = next;
  }
  return played;
}

void Relay::remove_player(ClientId player) {
  for (auto it = streams_.begin(); it != streams_.end();) {
    auto& players = it->second.players;
    players.erase(std::remove_if(players.begin(), players.end(),
                                 [&](const Player& p) { return p.client == player; }),
                  players.end());
    auto next = std::next(it);
    forget_if_unused(it->first);
    it = next;
  }
}

void Relay::forget_if_unused(const Key& key) {
  auto it = streams_.find(key);
  if (it != streams_.end() && it->second.publisher == 0 && it->second.players.empty())
    streams_.erase(it);
}

std::size_t Relay::player_count(const Key& key) const {
  auto it = streams_.find(key);
  return it == streams_.end() ? 0 : it->second.players.size();
}

void Relay::send_metadata(const Stream& stream, const Player& player) {
  if (stream.metadata.empty()) return;
  if (auto* session = host_.session_of(player.client)) {
    (void)session->send_data_raw(player.stream_id, 0, stream.metadata);
  }
}

void Relay::data(const Key& key, const rtmp::DataEvent& event) {
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  const bool set_frame = event.handler == "@setDataFrame";
  if (set_frame || event.handler == "onMetaData") {
    // Players get the metadata as ["onMetaData", values...], without "@setDataFrame".
    std::span<const rtmp::amf::Value> values = event.args;
    if (set_frame) {
      // The first argument is the name the publisher gave the data; it is dropped, and
      // "onMetaData" is written in its place. Without a leading string the message is ignored and
      // the earlier metadata stays.
      if (values.empty() || !values.front().is_string()) return;
      values = values.subspan(1);
    }
    s.metadata.clear();
    rtmp::amf::encode_amf0(rtmp::amf::Value("onMetaData"), s.metadata);
    rtmp::amf::encode_amf0(values, s.metadata);
    for (const Player& p : s.players) {
      send_metadata(s, p);
      host_.touched(p.client);
    }
    return;
  }
  if (event.handler == "@clearDataFrame") {
    s.metadata.clear();
    return;
  }
  for (const Player& p : s.players) {
    // Players still waiting for their first frame miss these messages; unlike metadata, they are
    // not kept for later.
    if (!p.started) continue;
    if (auto* session = host_.session_of(p.client)) {
      (void)session->send_data_raw(p.stream_id, event.timestamp_ms, event.payload);
      host_.touched(p.client);
    }
  }
}

void Relay::media(const Key& key, const rtmp::MediaEvent& event) {
  auto it = streams_.find(key);
  if (it == streams_.end()) return;
  Stream& s = it->second;
  const bool video = event.type == rtmp::MessageType::video;
  stats_.frames_in += 1;
  stats_.bytes_in += event.payload.size();
  if (video) s.has_video = true;

  // Sequence headers are kept for later players and passed on to the running ones.
  const bool header = video ? flv::is_avc_sequence_header(event.payload)
                            : flv::is_aac_sequence_header(event.payload);
  if (header) {
    (video ? s.avc_header : s.aac_header) = event.payload;
    FanoutMessage message(chunker_, event.type, event.timestamp_ms, event.payload);
    for (Player& p : s.players) {
      // Players not yet running are skipped because deliver() sends them the stored header just
      // before their first frame of that kind. One that lost video sync gets the new AVC header
      // the same way, at its next key frame.
      const bool running = video ? p.video_synced : p.audio_header_sent;
      if (!running || host_.session_of(p.client) == nullptr) continue;
      host_.send_media(p.client, p.stream_id, message);
    }
    return;
  }
  const bool key_frame = video && flv::is_video_key_frame(event.payload);
  bool any_finished = false;
  // Built once for all players of this frame. The stored headers carry the current frame's
  // timestamp, so a late player gets them in line with the frame that follows; deliver() leaves
  // out an empty one.
  Outgoing out{FanoutMessage(chunker_, event.type, event.timestamp_ms, event.payload),
               FanoutMessage(chunker_, rtmp::MessageType::video, event.timestamp_ms, s.avc_header),
               FanoutMessage(chunker_, rtmp::MessageType::audio, event.timestamp_ms, s.aac_header)};
  // Sound of a stream with pictures may wait for the next picture and go out with it.
  if (!video && s.has_video) {
    out.frame.set_may_wait(true);
    out.aac_header.set_may_wait(true);
  }
  for (Player& p : s.players) {
    // Read before deliver(), which sets `started`.
    const bool first = !p.started;
    if (deliver(s, p, out, key_frame)) {
      stats_.frames_out += 1;
      stats_.bytes_out += event.payload.size();
      if (first) p.first_timestamp_ms = event.timestamp_ms;
      // The frame that reaches the limit is still sent: with a first timestamp of 5000 and a
      // duration of 2000, the one at 7000 goes out and ends the play. A duration of 0 means no
      // limit.
      if (p.duration_ms > 0 && event.timestamp_ms - p.first_timestamp_ms >= p.duration_ms) {
        p.finished = true;
        // Removal waits until the loop is over, since erasing here would shift the players being
        // walked.
        any_finished = true;
      }
    }
  }
  if (any_finished) finish_players(s);
}

void Relay::finish_players(Stream& s) {
  for (const Player& p : s.players) {
    if (!p.finished) continue;
    if (auto* session = host_.session_of(p.client)) {
      session->send_user_control(rtmp::UserControlType::stream_eof, p.stream_id);
      (void)session->send_status(p.stream_id, "status", "NetStream.Play.Stop", "Stopped playing.");
      host_.touched(p.client);
    }
  }
  s.players.erase(std::remove_if(s.players.begin(), s.players.end(),
                                 [](const Player& p) { return p.finished; }),
                  s.players.end());
}

// Returns true only if the frame itself was sent, which is what the outgoing counts and the
// duration check in media() rely on.
bool Relay::deliver(Stream& s, Player& p, Outgoing& out, bool key_frame) {
  if (host_.session_of(p.client) == nullptr) return false;
  const bool video = out.frame.type() == rtmp::MessageType::video;
  const std::size_t queued = host_.queued_bytes(p.client);
  if (queued >= limits_.close_bytes) {
    host_.overflowed(p.client);
    return false;
  }
  // Falling behind: drop, and restart the picture at the next key frame.
  if (queued >= limits_.drop_bytes || (video && !key_frame && queued >= limits_.drop_bytes / 2)) {
    // Video between key frames is given up at half the limit, leaving room for sound and the next
    // key frame. With drop_bytes at 1000 and 600 queued, such a frame is dropped while sound and
    // key frames still pass; at 1000 all are dropped.
    if (p.started) stats_.frames_dropped += 1;
    if (video || s.has_video) p.video_synced = false;
    return false;
  }
  if (video) {
    if (!p.video_synced) {
      // Frames between key frames build on earlier pictures, so they are useless to a player that
      // has not had the key frame. These skips are not counted as dropped.
      if (!key_frame) return false;
      if (!s.avc_header.empty()) host_.send_media(p.client, p.stream_id, out.avc_header);
      // The AAC header goes out once per player and publication, whichever of sound or picture
      // comes first, whereas the AVC header is repeated at each resync.
      if (!p.audio_header_sent && !s.aac_header.empty()) {
        host_.send_media(p.client, p.stream_id, out.aac_header);
        p.audio_header_sent = true;
      }
      p.video_synced = true;
    }
  } else {
    // The picture leads: sound starts with the first key frame when there is video.
    if (!p.started && s.has_video) return false;
    if (!p.audio_header_sent && !s.aac_header.empty()) {
      host_.send_media(p.client, p.stream_id, out.aac_header);
      p.audio_header_sent = true;
    }
  }
  host_.send_media(p.client, p.stream_id, out.frame);
  p.started = true;
  return true;
}

}  // namespace devserver::media
