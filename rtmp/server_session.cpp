// Server role.

#include "rtmp/server_session.hpp"

#include <algorithm>

namespace rtmp {

namespace {

// Runs the server end of a session: it completes the handshake, turns incoming commands into
// events and sends the replies the application decides on. on_command records a connect, publish
// or play request and emits it; the application then calls the matching accept or reject method,
// which relies on that recorded state. Apart from connect, commands are refused until
// accept_connect has run. Open streams are tracked in streams_, stream_bits_ and stream_info_,
// which must change together, and media is accepted only while a stream's publishing flag is set.
constexpr std::size_t max_streams = 64;

// `details` is left out of the object entirely when empty, rather than sent as an empty string.
amf::Value status_info(std::string_view level, std::string_view code, std::string_view description,
                       std::string_view details = {}) {
  amf::Value info =
      amf::Value::object({{"level", level}, {"code", code}, {"description", description}});
  if (!details.empty()) info.set("details", details);
  return info;
}

}  // namespace

// The lambda building the handshake options reads server_config_, so that member has to be
// initialized before handshake_; C++ takes this order from the class declaration, not from this
// list.
ServerSession::ServerSession(ServerConfig config)
    : Session(config), server_config_(std::move(config)), handshake_([this] {
        ServerHandshakeOptions o = server_config_.handshake;
        o.epoch_ms = server_config_.epoch_ms;
        // A random source set for the handshake itself wins; the session-wide one only fills the
        // gap.
        if (!o.random) o.random = server_config_.random;
        return o;
      }()) {}

ServerSession::~ServerSession() = default;

std::error_code ServerSession::feed_handshake(std::span<const std::uint8_t> in,
                                              std::size_t& consumed) {
  // A null handshake_ means it has already finished, so the call does nothing and leaves
  // `consumed` as it was.
  if (!handshake_) return {};
  if (auto ec = handshake_->feed(in, consumed, raw_output())) return ec;
  if (handshake_->done()) {
    // Result and keys are copied by value because the reset below destroys the object that holds
    // them.
    const HandshakeResult result = handshake_->result();
    const std::optional<RtmpeKeys> keys = handshake_->keys();
    // Its packets are not needed again; a server with many players keeps less per player.
    handshake_.reset();
    handshake_finished(result, keys);
  }
  return {};
}

// Ids below 64 are answered from one bit each, larger ones by searching the list. The guard is
// also needed because shifting a 64-bit value by 64 or more is undefined.
bool ServerSession::stream_usable(std::uint32_t stream_id) const {
  if (stream_id < 64) return (stream_bits_ >> stream_id) & 1;
  return std::find(streams_.begin(), streams_.end(), stream_id) != streams_.end();
}

// The check has to come first, since operator[] would create an entry for an unknown id. Returns
// null for a stream that is not open.
ServerSession::StreamInfo* ServerSession::info(std::uint32_t stream_id) {
  if (!stream_usable(stream_id)) return nullptr;
  return &stream_info_[stream_id];
}

// False for unknown streams and for those whose publish request has not been accepted yet.
bool ServerSession::accept_media(std::uint32_t stream_id) const {
  const auto it = stream_info_.find(stream_id);
  return it != stream_info_.end() && it->second.publishing;
}

// ---------------------------------------------------------------- connect

std::error_code ServerSession::accept_connect() {
  // Makes the answer to connect a one-time step: calling it before the request, twice or after
  // closing fails without sending anything.
  if (is_closed() || !connect_received_ || connected_) return make_error_code(Error::invalid_state);
  connected_ = true;
  send_window_ack_size(config_.window_ack_size);
  std::uint8_t bw[5];
  // Big-endian, high byte first: 2500000 is 0x002625A0 and goes out as 00 26 25 A0, followed by
  // the limit type.
  bw[0] = static_cast<std::uint8_t>(server_config_.peer_bandwidth >> 24);
  bw[1] = static_cast<std::uint8_t>(server_config_.peer_bandwidth >> 16);
  bw[2] = static_cast<std::uint8_t>(server_config_.peer_bandwidth >> 8);
  bw[3] = static_cast<std::uint8_t>(server_config_.peer_bandwidth);
  bw[4] = 2;  // dynamic
  send_protocol_control(MessageType::set_peer_bandwidth, bw);
  send_user_control(UserControlType::stream_begin, 0);
  // The peer already assumes the default size, so it is only told about a different one.
  if (config_.chunk_size != default_chunk_size) (void)set_chunk_size(config_.chunk_size);
  const amf::Value props = amf::Value::object({{"fmsVer", server_config_.fms_version},
                                               {"capabilities", server_config_.capabilities},
                                               {"mode", 1}});
  amf::Value info = status_info("status", "NetConnection.Connect.Success", "Connection succeeded.");
  // Echoes the encoding the client asked for in its connect command.
  info.set("objectEncoding", connect_request_.object_encoding);
  const amf::Value args[] = {info};
  // Reusing the request's transaction id is what lets the client match this result to its connect
  // call.
  send_command(csid::command, 0, "_result", connect_request_.transaction_id, props, args);
  return {};
}

// connected_ stays false, and the session closes only after the error has been sent, so the client
// can learn the reason.
std::error_code ServerSession::reject_connect(std::string_view code, std::string_view description) {
  if (is_closed() || !connect_received_ || connected_) return make_error_code(Error::invalid_state);
  const amf::Value args[] = {status_info("error", code, description)};
  send_command(csid::command, 0, "_error", connect_request_.transaction_id, amf::Value::null(),
               args);
  close();
  return {};
}

// ---------------------------------------------------------------- streams

std::error_code ServerSession::send_status(std::uint32_t stream_id, std::string_view level,
                                           std::string_view code, std::string_view description) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  // Stream 0 stands for the connection itself and is never looked up as an open stream.
  if (stream_id != 0 && !stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  std::string details;
  if (const auto it = stream_info_.find(stream_id); it != stream_info_.end()) {
    // If the stream has both names, the publish name is the one reported.
    details = it->second.publish_name.empty() ? it->second.play_name : it->second.publish_name;
  }
  const amf::Value args[] = {status_info(level, code, description, details)};
  send_command(csid::stream_command, stream_id, "onStatus", 0, amf::Value::null(), args);
  return {};
}

std::error_code ServerSession::accept_publish(std::uint32_t stream_id) {
  StreamInfo* s = info(stream_id);
  if (s == nullptr) return make_error_code(Error::unknown_stream);
  // A non-empty publish_name is the mark of a received publish request; without one there is
  // nothing to accept.
  if (s->publish_name.empty()) return make_error_code(Error::invalid_state);
  // From here on accept_media lets this stream's media through.
  s->publishing = true;
  send_user_control(UserControlType::stream_begin, stream_id);
  return send_status(stream_id, "status", "NetStream.Publish.Start",
                     s->publish_name + " is now published.");
}

std::error_code ServerSession::reject_publish(std::uint32_t stream_id, std::string_view code,
                                              std::string_view description) {
  StreamInfo* s = info(stream_id);
  if (s == nullptr) return make_error_code(Error::unknown_stream);
  // The status goes out before the name is cleared, because send_status copies publish_name into
  // the details. The stream itself stays open, so the client may try again.
  auto ec = send_status(stream_id, "error", code, description);
  s->publish_name.clear();
  s->publishing = false;
  return ec;
}

std::error_code ServerSession::accept_play(std::uint32_t stream_id) {
  StreamInfo* s = info(stream_id);
  if (s == nullptr) return make_error_code(Error::unknown_stream);
  if (s->play_name.empty()) return make_error_code(Error::invalid_state);
  send_user_control(UserControlType::stream_begin, stream_id);
  // The reset notice has to precede the start notice and is sent only if the play request asked
  // for a reset.
  if (s->play_reset) {
    (void)send_status(stream_id, "status", "NetStream.Play.Reset",
                      "Playing and resetting " + s->play_name + ".");
  }
  (void)send_status(stream_id, "status", "NetStream.Play.Start",
                    "Started playing " + s->play_name + ".");
  const amf::Value access[] = {true, true};
  return send_data(stream_id, 0, "|RtmpSampleAccess", access);
}

std::error_code ServerSession::reject_play(std::uint32_t stream_id, std::string_view code,
                                           std::string_view description) {
  StreamInfo* s = info(stream_id);
  if (s == nullptr) return make_error_code(Error::unknown_stream);
  // Same order as in reject_publish: send_status still needs play_name.
  auto ec = send_status(stream_id, "error", code, description);
  s->play_name.clear();
  return ec;
}

void ServerSession::send_shared_object(const so::Message& message) {
  // Answers in the encoding of the last shared object message received, which on_shared_object
  // remembers.
  send_shared_object_message(message, shared_objects_amf3_);
}

void ServerSession::send_ping(std::uint32_t value) {
  send_user_control(UserControlType::ping_request, value);
}

// ---------------------------------------------------------------- incoming

std::error_code ServerSession::on_shared_object(so::Message& message, bool amf3) {
  if (!connected_) return bad_message(Error::protocol_violation);
  shared_objects_amf3_ = amf3;
  emit(SharedObjectMessageEvent{std::move(message), amf3});
  return {};
}

std::error_code ServerSession::on_command(CommandView& c) {
  const std::uint32_t msid = c.message->header.stream_id;
  if (c.name == "connect") {
    // Refuses a second connect even while the first is still waiting for its answer, as it would
    // overwrite the stored request.
    if (connect_received_) return bad_message(Error::protocol_violation);
    if (!c.command_object.has_properties()) return bad_message(Error::bad_command);
    connect_received_ = true;
    connect_request_.transaction_id = c.transaction_id;
    connect_request_.app = std::string(c.command_object.string_at("app"));
    connect_request_.tc_url = std::string(c.command_object.string_at("tcUrl"));
    connect_request_.object_encoding = c.command_object.number_at("objectEncoding", 0);
    // Moved only after the individual fields have been read out of it.
    connect_request_.command_object = std::move(c.command_object);
    connect_request_.args = std::move(c.args);
    // Passed without std::move because accept_connect and reject_connect still need the stored
    // transaction id and encoding.
    emit(connect_request_);
    return {};
  }
  // Nothing but connect before the connection is accepted.
  if (!connected_) return bad_message(Error::protocol_violation);

  // Gives an empty string for a missing or non-string first argument, which publish and play treat
  // as a bad command.
  const auto first_string = [&c]() -> std::string {
    return !c.args.empty() && c.args[0].is_string() ? c.args[0].text() : std::string();
  };
  if (c.name == "_result" || c.name == "_error") {
    std::string method = take_call(c.transaction_id);
    // A reply that matches no outstanding call is ignored rather than treated as an error.
    if (method.empty()) return {};
    CallResultEvent r;
    r.transaction_id = c.transaction_id;
    r.method = std::move(method);
    r.success = c.name == "_result";
    r.properties = std::move(c.command_object);
    r.values = std::move(c.args);
    emit(std::move(r));
    return {};
  }
  if (c.name == "createStream") {
    if (streams_.size() >= max_streams) {
      // Transaction id 0 means the client expects no answer, so the refusal is then silent. The
      // session carries on either way.
      if (c.transaction_id != 0) (void)fail_call(c.transaction_id, "Too many streams.");
      return {};
    }
    const std::uint32_t id = next_stream_id_++;
    streams_.push_back(id);
    // The counter moves on instead of reusing freed ids, so ids can pass 63 even with few streams
    // open; those live only in the list and the map.
    if (id < 64) stream_bits_ |= std::uint64_t{1} << id;
    stream_info_[id] = StreamInfo{};
    if (c.transaction_id != 0) (void)answer_call(c.transaction_id, amf::Value(id));
    emit(StreamCreatedEvent{c.transaction_id, id});
    return {};
  }
  if (c.name == "releaseStream" || c.name == "_checkbw" || c.name == "FCSubscribe") {
    if (c.transaction_id != 0) (void)answer_call(c.transaction_id, amf::Value::undefined());
    return {};
  }
  if (c.name == "FCPublish" || c.name == "FCUnpublish") {
    const std::string name = first_string();
    const bool start = c.name == "FCPublish";
    if (c.transaction_id != 0) (void)answer_call(c.transaction_id, amf::Value::undefined());
    const amf::Value args[] = {amf::Value::object(
        {{"code", start ? "NetStream.Publish.Start" : "NetStream.Unpublish.Success"},
         {"description", name}})};
    send_command(csid::command, 0, start ? "onFCPublish" : "onFCUnpublish", 0, amf::Value::null(),
                 args);
    // The stream is found by its published name, not by the message's stream id. It stays open and
    // keeps its name, but its media is refused from now on.
    if (!start) {
      for (auto& [id, s] : stream_info_) {
        if (s.publishing && s.publish_name == name) {
          s.publishing = false;
          emit(StreamClosedEvent{id, false});
        }
      }
    }
    return {};
  }
  if (c.name == "publish") {
    StreamInfo* s = info(msid);
    const std::string name = first_string();
    if (s == nullptr) return bad_message(Error::protocol_violation);
    if (name.empty()) return bad_message(Error::bad_command);
    s->publish_name = name;
    // Publishing again on a live stream suspends its media until the application accepts the new
    // request.
    s->publishing = false;
    PublishRequestEvent e;
    e.stream_id = msid;
    e.name = name;
    e.type = c.args.size() > 1 && c.args[1].is_string() ? c.args[1].text() : "live";
    emit(std::move(e));
    return {};
  }
  if (c.name == "play") {
    StreamInfo* s = info(msid);
    const std::string name = first_string();
    if (s == nullptr) return bad_message(Error::protocol_violation);
    if (name.empty()) return bad_message(Error::bad_command);
    PlayRequestEvent e;
    e.stream_id = msid;
    e.name = name;
    // Later arguments are optional; a missing one leaves the event's own default in place.
    if (c.args.size() > 1) e.start_ms = c.args[1].as_number(-2000);
    if (c.args.size() > 2) e.duration_ms = c.args[2].as_number(-1000);
    if (c.args.size() > 3) {
      // The flag may arrive as a boolean or as a number, where anything but 0 means reset.
      e.reset = c.args[3].is_boolean() ? c.args[3].as_boolean() : c.args[3].as_number(1) != 0;
    }
    s->play_name = name;
    s->play_reset = e.reset;
    emit(std::move(e));
    return {};
  }
  if (c.name == "closeStream") {
    StreamInfo* s = info(msid);
    // The id stays open after this command and can be published or played on again; only its names
    // and flags are reset. Closing an unknown stream is harmless and ignored.
    if (s == nullptr) return {};
    *s = StreamInfo{};
    emit(StreamClosedEvent{msid, false});
    return {};
  }
  if (c.name == "deleteStream") {
    const double v = !c.args.empty() ? c.args[0].as_number(-1) : -1;
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. NaN fails both comparisons and, like a missing argument, becomes 0.
    const auto id = v >= 0 && v <= 0xFFFFFFFF ? static_cast<std::uint32_t>(v) : 0;
    if (!stream_usable(id)) return {};
    streams_.erase(std::remove(streams_.begin(), streams_.end(), id), streams_.end());
    if (id < 64) stream_bits_ &= ~(std::uint64_t{1} << id);
    stream_info_.erase(id);
    // The flag is true because the id itself is gone; closeStream and FCUnpublish send false, as
    // their streams remain open.
    emit(StreamClosedEvent{id, true});
    return {};
  }
  // Any other command is passed on unanswered, with its transaction id, so that the application
  // can reply.
  CallEvent e;
  e.stream_id = msid;
  e.method = std::move(c.name);
  e.transaction_id = c.transaction_id;
  e.command_object = std::move(c.command_object);
  e.args = std::move(c.args);
  emit(std::move(e));
  return {};
}

}  // namespace rtmp
