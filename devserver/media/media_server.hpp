#pragma once
// The media server's application logic over the sans-I/O server sessions: applications,
// connect with the party tag and the "callSuccess" call, publish and play through the
// relay, shared objects with presence slots, limits and the counts of the monitor.
// Transports (TCP sockets, RTMPT tunnels) feed bytes in and take bytes out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devserver/config/config.hpp"
#include "devserver/media/media_access.hpp"
#include "devserver/media/one_time_keys.hpp"
#include "devserver/media/relay.hpp"
#include "devserver/media/shared_bytes.hpp"
#include "devserver/media/shared_objects.hpp"
#include "rtmp/server_session.hpp"

namespace devserver {
class EventLog;
}

namespace devserver::media {

/// Where a client's bytes go. Owned by the listener side.
class Transport {
 public:
  /// Takes bytes to send (the vector is left empty), after what was written before.
  virtual void write(std::vector<std::uint8_t>& bytes) = 0;
  /// Queues bytes shared with other connections, after what was written before.
  virtual void write_shared(const SharedBytes& bytes) = 0;
  /// The server's round of writes is over: send what is queued (one gathered write).
  virtual void send() {}
  /// The round is over and all it queued may wait a little for more: sent with the next send()
  /// or within the transport's hold, whichever comes first.
  virtual void send_soon() { send(); }
  /// write_shared() then send(), in one.
  virtual void send_shared(const SharedBytes& bytes) {
    write_shared(bytes);
    send();
  }
  /// Bytes accepted by write() and not yet sent.
  virtual std::size_t queued_bytes() const = 0;
  /// Ends the connection once the queued bytes are out (may act later, never calls back
  /// into the server from inside).
  virtual void close() = 0;

 protected:
  ~Transport() = default;
};

/// tls: RTMP inside TLS (an RTMPS port).
enum class Carrier : std::uint8_t { tcp = 1, tunnel, tls };

struct AppCounts {
  int connections = 0;
  int streams = 0;
  int max_connections = 9999;
  int max_streams = 9999;
};

/// Sees every published stream: its start, its messages as the publisher sent them, its end
/// (the upstream relay). Called from inside the server; must not call back into it.
class StreamTap {
 public:
  virtual void published(const Relay::Key& key, const std::string& name) = 0;
  virtual void media(const Relay::Key& key, const rtmp::MediaEvent& event) = 0;
  virtual void data(const Relay::Key& key, const rtmp::DataEvent& event) = 0;
  virtual void unpublished(const Relay::Key& key) = 0;

 protected:
  ~StreamTap() = default;
};

class MediaServer final : private RelayHost {
 public:
  /// `sessions`: the sign-in sessions whose secrets media connections may name.
  MediaServer(const Config& config, EventLog& log, const SignInSessions& sessions);
  ~MediaServer();
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;

  /// A new connection; `local` is "host:port" of the listener it reached, `same_host` that
  /// its peer is this machine (one-time keys are taken only from there).
  ClientId add_client(Transport& transport, Carrier carrier, std::string local,
                      bool same_host = false);
  /// Bytes from the client.
  void receive(ClientId client, std::span<const std::uint8_t> bytes);
  /// The transport is gone; the server forgets it at once.
  void transport_closed(ClientId client);
  /// Ends every connection (shutdown).
  void close_all();

  std::size_t client_count() const noexcept { return clients_.size(); }
  /// The client's handshake is over (or the client is gone).
  bool handshake_done(ClientId client) const;
  /// The client's connect has been accepted (or the client is gone).
  bool connect_done(ClientId client) const;
  /// The counts of the monitor for one application name; nullopt for an unknown name.
  std::optional<AppCounts> counts(std::string_view app) const;
  const RelayStats& relay_stats() const noexcept { return relay_.stats(); }
  /// How viewer tokens in a play's stream name are checked; none: they are not taken.
  void set_viewer_tokens(ViewerTokenCheck check) { viewer_tokens_ = std::move(check); }
  /// The keys of the devserver's own conversions; null: none are taken.
  void set_one_time_keys(OneTimeKeys* keys) { one_time_keys_ = keys; }
  /// Taps see every publication in the order added; each must outlive the publications.
  void add_tap(StreamTap* tap) { taps_.push_back(tap); }

  /// Called with the names of the application group and the stream when a stream ends
  /// (the transcoder stops reading it).
  std::function<void(const std::vector<std::string>& apps, const std::string& stream)>
      on_unpublished;

 private:
  struct Client;

  // RelayHost
  rtmp::ServerSession* session_of(ClientId client) override;
  std::size_t queued_bytes(ClientId client) override;
  void touched(ClientId client) override;
  void overflowed(ClientId client) override;
  void send_media(ClientId client, std::uint32_t stream_id, FanoutMessage& message) override;

  Client* find(ClientId id);
  void process_events(Client& c);
  void on_connect(Client& c, const rtmp::ConnectRequestEvent& e);
  void on_publish(Client& c, const rtmp::PublishRequestEvent& e);
  void on_play(Client& c, const rtmp::PlayRequestEvent& e);
  void on_stream_closed(Client& c, const rtmp::StreamClosedEvent& e);
  void on_shared_object(Client& c, rtmp::so::Message message);
  void deliver(std::vector<SharedObjects::Delivery> deliveries);
  /// The connection's session is on the remote-assist channel that `name` is published on.
  bool channel_peer(const Client& player, const std::string& name) const;
  /// A one-time key of this use of `name`, from this host: voided as it is taken.
  bool take_one_time_key(const Client& c, std::string_view key, const std::string& name,
                         KeyUse use);
  const Account* account_of(const std::string& user) const;
  void end_publication(Client& c, std::uint32_t stream_id);
  /// Flushes output, cleans up and asks the transport to close.
  void end_client(Client& c);
  void flush(Client& c);
  /// The session's output to the transport, in order before what follows.
  void hand_over(Client& c);
  void flush_touched();
  void collect_ended();
  std::string uri(const Client& c) const;
  Relay::Key stream_key(const Client& c, const std::string& name) const;
  int group_of(std::string_view app) const;

  const Config& config_;
  EventLog& log_;
  const SignInSessions& sessions_;
  Relay relay_;
  SharedObjects shared_objects_;
  std::unordered_map<ClientId, std::unique_ptr<Client>> clients_;
  // The same clients by id, in order (ids only grow), with what the relay reads of each
  // player for every frame: a search in one small array stays in the cache where hash nodes
  // do not, and the session and the transport are then reached side by side, not through
  // the client (whose line is cold by the next frame when hundreds of players share it).
  // The transport and the flags live here only: the client has no copy to keep equal.
  struct Entry {
    ClientId id = 0;
    Client* client = nullptr;
    rtmp::ServerSession* session = nullptr;
    Transport* transport = nullptr;  // null once the transport is gone or the client ended
    bool ended = false;
    bool overflowing = false;  // its queue passed the close limit; ended after this round
    bool unsent = false;       // the transport holds bytes of this round not yet sent
    bool may_wait = false;     // and all of them may wait for more (send_soon)
  };
  Entry* entry(ClientId id);
  const Entry* entry(ClientId id) const;
  /// A client's own entry: there from add_client() until the client is collected.
  Entry& hot(const Client& c);

  std::vector<Entry> by_id_;
  ClientId found_id_ = 0;  // the entry entry() found last (ids start at 1)
  Entry* found_ = nullptr;
  std::vector<ClientId> touched_;
  std::vector<ClientId> ended_;
  std::vector<StreamTap*> taps_;
  ViewerTokenCheck viewer_tokens_;
  OneTimeKeys* one_time_keys_ = nullptr;
  ClientId next_id_ = 1;
  int depth_ = 0;          // re-entry guard of the public entry points
  bool send_now_ = false;  // relaying the last message of a publisher's bytes
};

}  // namespace devserver::media
