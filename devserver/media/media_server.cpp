/*
 * Serves the RTMP clients of the media side. Bytes enter through receive(), the client's session
 * turns them into events, and process_events() hands these to the handlers, which work through the
 * relay, the shared objects and the stream taps. Output is gathered: a client with something to
 * send is put in touched_, and flush_touched() passes it to the transport once the events are
 * handled. Clients end in two steps: end_client() marks the entry, and collect_ended() frees it
 * when no entry point is still at work, so references held further up the stack stay valid.
 */
#include "devserver/media/media_server.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "devserver/base/event_log.hpp"

namespace devserver::media {
namespace {

// A configured limit of this value switches the check in over() off.
constexpr int no_limit = 9999;
constexpr std::size_t max_name_bytes = 256;

/// "app?x", "app/" and "app/instance" name the application "app".
std::string application_name(std::string_view app) {
  app = app.substr(0, app.find('?'));
  return std::string(app.substr(0, app.find('/')));
}

/// Stream names lose a query ("name?token"); blanks and control characters are refused.
std::optional<std::string> stream_name(std::string_view name) {
  name = name.substr(0, name.find('?'));
  // The length is measured after the query is cut off, so a long key does not count. Bytes from
  // 0x80 up pass the loop below, which lets UTF-8 names through.
  if (name.empty() || name.size() > max_name_bytes) return std::nullopt;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  return std::string(name);
}

// The count does not include the newcomer: with a limit of 3, two present let a third in, and
// three present refuse the next.
bool over(int count, int limit) { return limit != no_limit && count >= limit; }

}  // namespace

// Its transport and whether it ended or overflowed are in its entry (MediaServer::Entry).
struct MediaServer::Client {
  ClientId id = 0;
  std::unique_ptr<rtmp::ServerSession> session;
  // True while the id waits in touched_, which keeps a client from being listed there twice.
  bool touched = false;
  bool encrypted = false;
  bool connected = false;
  Carrier carrier = Carrier::tcp;
  std::string local;
  bool same_host = false;
  std::string app;
  // Index into config_.applications, or -1 as long as no known application has been named. It is
  // half of the relay key, so streams of different applications do not meet.
  int group = -1;
  std::string party_tag;
  // The sign-in session the application name carried, and the party tag's channel.
  const Account* account = nullptr;
  // Kept to recognise other connections of the same sign-in in channel_peer().
  std::string secret;
  std::string channel;
  struct Publication {
    std::string name;
    Relay::Key key;
  };
  // By RTMP stream id: one connection can publish several streams, one on each id.
  std::map<std::uint32_t, Publication> publishing;
  std::vector<std::uint8_t> out;
};

MediaServer::MediaServer(const Config& config, EventLog& log, const SignInSessions& sessions)
    : config_(config),
      log_(log),
      sessions_(sessions),
      relay_(*this,
             RelayLimits{config.limits.player_queue_bytes, config.limits.client_queue_close_bytes}),
      shared_objects_(SharedObjectLimits{
          .max_slots = config.limits.shared_object_max_slots,
          .max_bytes = config.limits.shared_object_max_bytes,
          .max_events_per_message = config.limits.shared_object_max_events_per_message,
          .max_objects_per_member = config.limits.shared_object_max_objects_per_connection,
          .max_slots_per_member = config.limits.shared_object_max_slots_per_connection,
          .max_bytes_per_member = config.limits.shared_object_max_bytes_per_connection}) {}

MediaServer::~MediaServer() = default;

// ---------------------------------------------------------------- entry points

ClientId MediaServer::add_client(Transport& transport, Carrier carrier, std::string local,
                                 bool same_host) {
  auto c = std::make_unique<Client>();
  c->id = next_id_++;
  c->carrier = carrier;
  c->local = std::move(local);
  c->same_host = same_host;
  rtmp::ServerConfig sc;
  sc.limits.chunk.max_message_bytes = config_.limits.rtmp_max_message_bytes;
  sc.limits.chunk.max_buffered_bytes = std::size_t{2} * config_.limits.rtmp_max_message_bytes;
  sc.chunk_size = 4096;
  c->session = std::make_unique<rtmp::ServerSession>(sc);
  const ClientId id = c->id;
  // Ids are handed out in rising order, so appending keeps the array sorted for the binary search
  // in entry().
  by_id_.push_back(
      Entry{.id = id, .client = c.get(), .session = c->session.get(), .transport = &transport});
  found_id_ = 0;  // the array may have moved
  clients_.emplace(id, std::move(c));
  return id;
}

void MediaServer::receive(ClientId id, std::span<const std::uint8_t> bytes) {
  Client* c = find(id);
  if (c == nullptr) return;
  // While depth_ is above zero collect_ended() frees nothing, so `c` survives a handler that ends
  // it, even through a nested call to an entry point. Flushing comes before collecting because it
  // can end further clients.
  ++depth_;
  c->session->receive(bytes);
  process_events(*c);
  --depth_;
  flush_touched();
  collect_ended();
}

void MediaServer::transport_closed(ClientId id) {
  Client* c = find(id);
  if (c == nullptr) return;
  // Cleared first, so that end_client() neither writes to nor closes a transport that is already
  // gone.
  hot(*c).transport = nullptr;
  ++depth_;
  end_client(*c);
  --depth_;
  flush_touched();
  collect_ended();
}

void MediaServer::close_all() {
  ++depth_;
  // end_client() marks clients without erasing them from the map, which keeps this iteration
  // valid.
  for (auto& [id, c] : clients_) end_client(*c);
  --depth_;
  flush_touched();
  collect_ended();
}

bool MediaServer::handshake_done(ClientId id) const {
  const Entry* e = entry(id);
  // An unknown or ended client counts as done, as no handshake is left to wait for. connect_done()
  // answers the same way.
  return e == nullptr || e->ended || e->session->state() != rtmp::SessionState::handshaking;
}

bool MediaServer::connect_done(ClientId id) const {
  const Entry* e = entry(id);
  return e == nullptr || e->ended || e->client->connected;
}

MediaServer::Entry* MediaServer::entry(ClientId id) {
  // The relay asks about one player several times in a row for each frame.
  if (id != found_id_) {
    const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                     [](const Entry& e, ClientId key) { return e.id < key; });
    if (it == by_id_.end() || it->id != id) return nullptr;
    found_id_ = id;
    found_ = &*it;
  }
  return found_;
}

const MediaServer::Entry* MediaServer::entry(ClientId id) const {
  const auto it = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                   [](const Entry& e, ClientId key) { return e.id < key; });
  return it == by_id_.end() || it->id != id ? nullptr : &*it;
}

// There is no null check: the client must still have its entry, which holds from add_client()
// until collect_ended().
MediaServer::Entry& MediaServer::hot(const Client& c) { return *entry(c.id); }

MediaServer::Client* MediaServer::find(ClientId id) {
  Entry* e = entry(id);
  // An ended client is treated as absent although its memory still exists, so late calls for it do
  // nothing.
  return e == nullptr || e->ended ? nullptr : e->client;
}

// ---------------------------------------------------------------- relay host

rtmp::ServerSession* MediaServer::session_of(ClientId id) {
  const Entry* e = entry(id);
  // A client marked as overflowing gets no session here, so the relay cannot queue more for it
  // before it is ended.
  return e && !e->ended && !e->overflowing ? e->session : nullptr;
}

std::size_t MediaServer::queued_bytes(ClientId id) {
  const Entry* e = entry(id);
  if (e == nullptr || e->ended) return 0;
  // Unsent bytes can wait in two places: in the session until hand_over() takes them, and in the
  // transport after that.
  return e->session->output_size() + (e->transport ? e->transport->queued_bytes() : 0);
}

void MediaServer::touched(ClientId id) {
  Client* c = find(id);
  if (c == nullptr || c->touched) return;
  c->touched = true;
  touched_.push_back(id);
}

void MediaServer::overflowed(ClientId id) {
  // Ended after the relay's current loop, which is still walking its players.
  Entry* e = entry(id);
  if (e == nullptr || e->ended || e->overflowing) return;
  // The mark stops further media at once. Touching the client makes sure flush_touched() visits it
  // and ends it.
  e->overflowing = true;
  touched(id);
}

void MediaServer::send_media(ClientId id, std::uint32_t stream_id, FanoutMessage& message) {
  Entry* e = entry(id);
  if (e == nullptr || e->ended || e->overflowing || e->transport == nullptr) return;
  rtmp::ServerSession& session = *e->session;
  // Two ways out: shared chunks go to the transport directly, otherwise the session encodes its
  // own copy, which stays in its output until flush() hands it over.
  if (session.can_share_media(stream_id)) {
    // The session's own bytes go first, then the chunks every player of this shape shares.
    if (session.has_output()) hand_over(*e->client);
    const SharedBytes& chunks = message.chunks(session.chunk_size(), stream_id);
    // The session did not write these bytes itself, so it is told their chunk stream and size.
    session.shared_media_sent(message.csid(), chunks.size());
    if (message.may_wait()) {
      e->transport->write_shared(chunks);
      // Sound may wait only if nothing urgent is queued before it. Sound alone sets may_wait, and
      // flush() calls send_soon(); sound after an unsent picture leaves it false, and flush()
      // calls send() for both.
      if (!e->unsent) e->may_wait = true;
      e->unsent = true;
    } else if (send_now_) {
      // This send takes along what was written before, so both flags are cleared and the client
      // need not be touched for a flush.
      e->unsent = e->may_wait = false;
      e->transport->send_shared(chunks);
      return;
    } else {
      e->transport->write_shared(chunks);
      e->unsent = true;
      e->may_wait = false;
    }
  } else if (message.type() == rtmp::MessageType::video) {
    (void)session.send_video(stream_id, message.timestamp_ms(), message.payload());
  } else {
    (void)session.send_audio(stream_id, message.timestamp_ms(), message.payload());
  }
  touched(id);
}

void MediaServer::hand_over(Client& c) {
  Entry& e = hot(c);
  // The transport must not be null here; send_media() and flush() both test it before they call.
  c.session->take_output(c.out);
  e.transport->write(c.out);
  // The buffer goes back to the session next time: kept only when small.
  if (c.out.capacity() > 2048) c.out = std::vector<std::uint8_t>();
  e.unsent = true;
  e.may_wait = false;
}

void MediaServer::flush(Client& c) {
  // Cleared before the work, so a touch that arrives from now on lists the client again instead of
  // being lost.
  c.touched = false;
  Entry& e = hot(c);
  if (e.transport == nullptr) return;
  if (c.session->has_output()) hand_over(c);
  if (e.unsent) {
    e.unsent = false;
    // The flag is read and reset in one step, so the next round starts without it.
    if (std::exchange(e.may_wait, false)) {
      e.transport->send_soon();
    } else {
      e.transport->send();
    }
  }
}

void MediaServer::flush_touched() {
  // Ending a client can touch others (presence slots), so loop until quiet.
  while (!touched_.empty()) {
    std::vector<ClientId> ids;
    // The list is swapped out because the loop body can add to touched_, which would invalidate an
    // iteration over it. New entries are handled in the next round.
    ids.swap(touched_);
    for (ClientId id : ids) {
      Client* c = find(id);
      // A client listed in this round may have been ended by an earlier one's turn.
      if (c == nullptr) continue;
      if (hot(*c).overflowing) {
        log_.write("overflow", {uri(*c)});
        end_client(*c);
        continue;
      }
      flush(*c);
      // Measured after the flush, so this is what the transport still holds after being told to
      // send. The pointer is read again here because the flush may have changed the entry.
      const Transport* transport = hot(*c).transport;
      if (transport && transport->queued_bytes() >= config_.limits.client_queue_close_bytes) {
        log_.write("overflow", {uri(*c)});
        end_client(*c);
      }
    }
  }
}

void MediaServer::collect_ended() {
  if (depth_ > 0 || ended_.empty()) return;
  // Erasing shifts the elements of by_id_, so the remembered pointer is given up first.
  found_id_ = 0;
  for (ClientId id : ended_) clients_.erase(id);
  // clients_ has to be cleared of the ended ids before this line, since the test asks it who is
  // left.
  std::erase_if(by_id_, [this](const Entry& e) { return !clients_.contains(e.id); });
  ended_.clear();
}

// ---------------------------------------------------------------- events

void MediaServer::process_events(Client& c) {
  while (auto event = c.session->poll_event()) {
    // The handler of the previous event may have ended this client; its remaining events are then
    // dropped. The object itself is still there because depth_ is raised.
    if (hot(c).ended) return;
    std::visit(
        rtmp::EventHandlers{
            [&](const rtmp::HandshakeDoneEvent& e) {
              c.encrypted = e.result == rtmp::HandshakeResult::rtmpe;
            },
            [&](const rtmp::ConnectRequestEvent& e) { on_connect(c, e); },
            [&](const rtmp::PublishRequestEvent& e) { on_publish(c, e); },
            [&](const rtmp::PlayRequestEvent& e) { on_play(c, e); },
            [&](const rtmp::StreamClosedEvent& e) { on_stream_closed(c, e); },
            [&](const rtmp::MediaEvent& e) {
              auto it = c.publishing.find(e.stream_id);
              // Media on a stream id without an accepted publication is dropped.
              if (it == c.publishing.end()) return;
              // The last message of what the publisher sent goes straight out to each player,
              // with what was queued before it: no second walk over the players.
              send_now_ = !c.session->has_events();
              relay_.media(it->second.key, e);
              send_now_ = false;
              for (StreamTap* tap : taps_) tap->media(it->second.key, e);
            },
            [&](const rtmp::DataEvent& e) {
              auto it = c.publishing.find(e.stream_id);
              if (it == c.publishing.end()) return;
              relay_.data(it->second.key, e);
              for (StreamTap* tap : taps_) tap->data(it->second.key, e);
            },
            [&](rtmp::SharedObjectMessageEvent& e) { on_shared_object(c, std::move(e.message)); },
            [&](const rtmp::CallEvent& e) {
              // In RTMP a call with transaction id 0 expects no answer, so only the others are
              // told of the failure.
              if (e.transaction_id != 0)
                (void)c.session->fail_call(e.transaction_id, "Unknown method.");
            },
            // A server session raises these for nothing the server acts on; a fatal error
            // shows as a closed session.
            [](const rtmp::UserControlEvent&) {},
            [](const rtmp::AcknowledgementEvent&) {},
            [](const rtmp::ErrorEvent&) {},
            // Client-side events: a server session never raises them.
            [](const rtmp::StatusEvent&) {},
            [](const rtmp::CallResultEvent&) {},
            [](const rtmp::StreamCreatedEvent&) {},
            [](const rtmp::SharedObjectSyncEvent&) {},
            [](const rtmp::SharedObjectSendEvent&) {},
            [](const rtmp::SharedObjectStatusEvent&) {},
        },
        *event);
  }
  // One touch after the loop lets the answers to all events of this round leave together.
  touched(c.id);
  // Tested last, so events raised before the session closed are still handled.
  if (c.session->is_closed()) end_client(c);
}

std::string MediaServer::uri(const Client& c) const {
  // The carrier decides first: TLS is "rtmps" whatever the handshake was, plain TCP is "rtmp" or
  // "rtmpe", and the remaining carrier is "rtmpt" or "rtmpte".
  const char* scheme = c.carrier == Carrier::tls   ? "rtmps"
                       : c.carrier == Carrier::tcp ? (c.encrypted ? "rtmpe" : "rtmp")
                                                   : (c.encrypted ? "rtmpte" : "rtmpt");
  return fmt::format("{}://{}/{}", scheme, c.local, c.app);
}

int MediaServer::group_of(std::string_view app) const {
  for (std::size_t i = 0; i < config_.applications.size(); ++i) {
    const Application& a = config_.applications[i];
    // The publishing, receiving and live names of an application give the same index. That is how
    // a player connected under one name finds a stream published under another.
    if (a.publish == app || a.receive_name() == app || a.live_name() == app)
      return static_cast<int>(i);
  }
  return -1;
}

Relay::Key MediaServer::stream_key(const Client& c, const std::string& name) const {
  return {c.group, name};
}

const Account* MediaServer::account_of(const std::string& user) const {
  for (const Account& a : config_.accounts) {
    if (a.user == user) return &a;
  }
  return nullptr;
}

// The checks run in the order application, session, party tag, connection limit. A refusal returns
// before `connected` is set, so a refused client is not counted and its shared object messages are
// ignored.
void MediaServer::on_connect(Client& c, const rtmp::ConnectRequestEvent& e) {
  // The secret never reaches the log: the connection goes by the configured name.
  ApplicationName named = split_application_name(application_name(e.app));
  c.app = std::move(named.name);
  c.group = group_of(c.app);
  if (c.group < 0) {
    log_.write("refuse", {uri(c), "unknown-application"});
    (void)c.session->reject_connect("NetConnection.Connect.Rejected", "Unknown application.");
    return;
  }
  if (!named.secret.empty()) {
    const std::string* user = sessions_.user_of(named.secret);
    const Account* account = user ? account_of(*user) : nullptr;
    // A session opens its own account's application group and no other, even with a valid secret.
    // An account that has expired since the sign-in is refused here as well.
    if (account == nullptr || account->expired ||
        group_of(config_.account_application(*account).publish) != c.group) {
      log_.write("refuse", {uri(c), "no-session"});
      (void)c.session->reject_connect("NetConnection.Connect.Rejected", "Not signed in.");
      return;
    }
    c.account = account;
    c.secret = std::move(named.secret);
  }
  // A first argument that is not a string is passed over. A string has to be a valid party tag of
  // this session, or the whole connection is refused.
  if (!e.args.empty() && e.args.front().is_string()) {
    // A party tag speaks for a user on a channel: only that user's own session may give it.
    const std::string& tag = e.args.front().text();
    auto channel = c.account && c.account->remote_assist && tag.size() <= max_name_bytes
                       ? party_channel(c.account->user, tag)
                       : std::nullopt;
    if (!channel) {
      log_.write("refuse", {uri(c), "party-tag"});
      (void)c.session->reject_connect("NetConnection.Connect.Rejected",
                                      "The party tag is not this session's.");
      return;
    }
    c.party_tag = tag;
    c.channel = std::move(*channel);
  }
  const auto counted = counts(c.app);
  // This client is not yet marked as connected and so is missing from the count: with a limit of
  // 5, five others are enough to refuse it.
  if (counted && over(counted->connections, counted->max_connections)) {
    log_.write("refuse", {uri(c), "connection-limit"});
    (void)c.session->reject_connect("NetConnection.Connect.Rejected", "Connection limit reached.");
    return;
  }
  // A true result stops here, before the client is marked, counted and logged as connected.
  if (c.session->accept_connect()) return;
  c.connected = true;
  log_.write("connect", {uri(c), c.party_tag});
  const rtmp::amf::Value args[] = {rtmp::amf::Value(std::to_string(c.id))};
  c.session->call("callSuccess", args, false);
}

void MediaServer::on_publish(Client& c, const rtmp::PublishRequestEvent& e) {
  const auto name = stream_name(e.name);
  if (!name) {
    (void)c.session->reject_publish(e.stream_id, "NetStream.Publish.BadName",
                                    "Invalid stream name.");
    return;
  }
  const StreamRequest request = parse_stream_request(e.name);
  // The one-time key is tried last, when neither the session nor the title's key gives the right.
  // on_play() asks for it first instead.
  if (!may_publish(config_, c.account, request) &&
      !take_one_time_key(c, request.key, *name, KeyUse::publish)) {
    log_.write("refuse", {uri(c) + "/" + *name, "not-allowed"});
    (void)c.session->reject_publish(e.stream_id, "NetStream.Publish.BadName",
                                    "Not allowed to publish this stream.");
    return;
  }
  // A new publish on a stream id replaces the old one. Ending it before the count frees its place
  // under the stream limit, but it also stays ended if the new request is refused below.
  if (c.publishing.count(e.stream_id)) end_publication(c, e.stream_id);
  const auto counted = counts(c.app);
  if (counted && over(counted->streams, counted->max_streams)) {
    log_.write("refuse", {uri(c) + "/" + *name, "stream-limit"});
    (void)c.session->reject_publish(e.stream_id, "NetStream.Publish.BadName",
                                    "Stream limit reached.");
    return;
  }
  const Relay::Key key = stream_key(c, *name);
  if (!relay_.publish(key, c.id, e.stream_id)) {
    log_.write("refuse", {uri(c) + "/" + *name, "already-publishing"});
    (void)c.session->reject_publish(e.stream_id, "NetStream.Publish.BadName",
                                    "Already publishing.");
    return;
  }
  (void)c.session->accept_publish(e.stream_id);
  // Stored after the relay has taken the stream; from here on media events on this id find their
  // key.
  c.publishing[e.stream_id] = Client::Publication{*name, key};
  log_.write("publish", {uri(c) + "/" + *name});
  for (StreamTap* tap : taps_) tap->published(key, *name);
  // The presence entry is the tag, ";" and the stream name, such as "ann_42;cam".
  // end_publication() has to build the same text to remove it.
  if (!c.party_tag.empty()) deliver(shared_objects_.add_presence(c.app, c.party_tag + ";" + *name));
}

bool MediaServer::take_one_time_key(const Client& c, std::string_view key, const std::string& name,
                                    KeyUse use) {
  // The key store is asked last, so a client from another host or a request without a key never
  // reaches it.
  return one_time_keys_ && c.same_host && !key.empty() && one_time_keys_->take(key, name, use);
}

bool MediaServer::channel_peer(const Client& player, const std::string& name) const {
  // Without a sign-in there is no session to match. The first loop below finds the connection that
  // publishes the stream from a channel in the player's group; the second looks for a connection
  // of the player's session on that channel. If "bob_42" publishes "cam", a session that also
  // holds a connection tagged "ann_42" may play it.
  if (player.secret.empty()) return false;
  const Client* publisher = nullptr;
  for (const auto& [id, c] : clients_) {
    if (entry(id)->ended || c->group != player.group || c->channel.empty()) continue;
    for (const auto& [stream_id, p] : c->publishing) {
      if (p.name == name) publisher = c.get();
    }
  }
  if (publisher == nullptr) return false;
  // The player's receiving connection carries no tag; its session's publishing one does.
  for (const auto& [id, c] : clients_) {
    if (!entry(id)->ended && c->secret == player.secret && c->group == player.group &&
        c->channel == publisher->channel)
      return true;
  }
  return false;
}

void MediaServer::on_play(Client& c, const rtmp::PlayRequestEvent& e) {
  const auto name = stream_name(e.name);
  StreamRequest request = parse_stream_request(e.name);
  const bool token =
      name && !request.token.empty() && viewer_tokens_ && viewer_tokens_(request.token, *name);
  const bool one_time = name && take_one_time_key(c, request.key, *name, KeyUse::play);
  // A malformed name skips the permission check and ends in the not-found answer below, as does a
  // stream the relay will not play.
  if (name && !one_time &&
      !may_play(config_, PlayRequest{.session_account = c.account,
                                     .channel_peer = channel_peer(c, *name),
                                     .viewer_token = token,
                                     .stream = std::move(request)})) {
    log_.write("refuse", {uri(c) + "/" + *name, "not-allowed"});
    (void)c.session->reject_play(e.stream_id, "NetStream.Play.Failed",
                                 "Not allowed to play this stream.");
    return;
  }
  if (name && relay_.play(stream_key(c, *name), c.id, e.stream_id, e.duration_ms)) {
    log_.write("play", {uri(c) + "/" + *name});
    return;
  }
  log_.write("not-found", {uri(c) + "/" + (name ? *name : std::string("-"))});
  (void)c.session->reject_play(e.stream_id);
}

void MediaServer::on_stream_closed(Client& c, const rtmp::StreamClosedEvent& e) {
  const std::uint32_t stream_id = e.stream_id;
  // An id can be publishing, playing or unknown. Both roles are tested, and an id with neither
  // gets no answer.
  if (c.publishing.count(stream_id)) {
    end_publication(c, stream_id);
    (void)c.session->send_status(stream_id, "status", "NetStream.Unpublish.Success",
                                 "Stopped publishing.");
  }
  if (relay_.stop_playing(c.id, stream_id)) {
    // A player that stops waits for the server's word (librtmp blocks in its read until bytes
    // come): the play ends as other servers end it, with Play.Stop while the id still exists and
    // Stream EOF.
    if (!e.deleted)
      (void)c.session->send_status(stream_id, "status", "NetStream.Play.Stop", "Stopped playing.");
    c.session->send_user_control(rtmp::UserControlType::stream_eof, stream_id);
    log_.write("stop", {uri(c)});
  }
}

void MediaServer::end_publication(Client& c, std::uint32_t stream_id) {
  auto it = c.publishing.find(stream_id);
  if (it == c.publishing.end()) return;
  // Copied because the erase destroys the original, while the relay, the taps and the log still
  // need its name and key.
  const Client::Publication p = it->second;
  // Removed before the others are told, so a repeated call for this id returns early, and the loop
  // in end_client() moves on to the next publication.
  c.publishing.erase(it);
  relay_.unpublish(p.key);
  for (StreamTap* tap : taps_) tap->unpublished(p.key);
  log_.write("unpublish", {uri(c) + "/" + p.name});
  if (!c.party_tag.empty())
    deliver(shared_objects_.remove_presence(c.app, c.party_tag + ";" + p.name));
  if (on_unpublished && c.group >= 0) {
    const Application& a = config_.applications[static_cast<std::size_t>(c.group)];
    on_unpublished({a.publish, a.receive_name(), a.live_name()}, p.name);
  }
}

void MediaServer::on_shared_object(Client& c, rtmp::so::Message message) {
  // Until the connection is accepted the application and party tag are not settled, so its
  // messages are ignored.
  if (!c.connected) return;
  std::vector<std::string> joined;
  auto deliveries = shared_objects_.handle(
      c.app, Participant{.member = c.id, .party_tag = c.party_tag, .account = c.account},
      std::move(message), &joined);
  for (const std::string& name : joined) log_.write("join", {uri(c) + "/" + name, c.party_tag});
  deliver(std::move(deliveries));
}

void MediaServer::deliver(std::vector<SharedObjects::Delivery> deliveries) {
  for (auto& d : deliveries) {
    Client* target = find(d.member);
    // One message can produce deliveries to many members; those that have ended or are about to be
    // cut off are left out.
    if (target == nullptr || hot(*target).overflowing) continue;
    target->session->send_shared_object(d.message);
    touched(target->id);
    // Checked as it grows: a member that does not read is cut off here, not after every
    // delivery of the message has been queued for it.
    if (queued_bytes(target->id) >= config_.limits.client_queue_close_bytes) overflowed(target->id);
  }
}

void MediaServer::end_client(Client& c) {
  if (hot(c).ended) return;
  // The flush comes while the transport is still attached, so a last answer such as a refusal goes
  // out before the close.
  flush(c);
  while (!c.publishing.empty()) end_publication(c, c.publishing.begin()->first);
  relay_.remove_player(c.id);
  if (c.connected) shared_objects_.release_all(c.app, c.id);
  if (c.connected) log_.write("close", {uri(c), c.party_tag});
  // The entry is marked after the clean-up, and fetched here rather than held across those calls.
  // From now on find() hides the client, and collect_ended() frees it later.
  Entry& e = hot(c);
  e.ended = true;
  if (e.transport) e.transport->close();
  e.transport = nullptr;
  ended_.push_back(c.id);
}

std::optional<AppCounts> MediaServer::counts(std::string_view asked) const {
  // A signed-in client asks with its session's application names.
  const std::string app = split_application_name(asked).name;
  const int group = group_of(app);
  if (group < 0) return std::nullopt;
  const Application& a = config_.applications[static_cast<std::size_t>(group)];
  AppCounts out;
  out.max_connections = a.max_connections;
  out.max_streams = a.max_streams;
  for (const auto& [id, c] : clients_) {
    // The limits belong to the group, but connections are counted by exact name: clients on the
    // receiving name do not use up places on the publishing name.
    if (!c->connected || entry(id)->ended || c->app != app) continue;
    out.connections += 1;
    out.streams += static_cast<int>(c->publishing.size());
  }
  return out;
}

}  // namespace devserver::media
