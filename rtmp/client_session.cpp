// Client role.

#include "rtmp/client_session.hpp"

#include <algorithm>
#include <cmath>

namespace rtmp {

namespace {

// Drives the client end of an RTMP connection, from the handshake through connect to message
// streams and shared objects. Requests that expect an answer are recorded with track_call, and
// handle_result uses the transaction id of a later _result or _error to find which method was
// answered. A successful connect sets connected_, which publish, play and join_shared_object
// require. A createStream answer adds its id to streams_, which the stream commands check before
// sending. Shared-object requests need an entry in shared_objects_, made by joining. Outcomes
// reach the application as events passed to emit.
amf::Value info_object(const std::vector<amf::Value>& args) {
  for (const auto& a : args) {
    if (a.has_properties()) return a;
  }
  return {};
}

// Fields that are absent or not strings come out empty, and handle_result relies on an empty code
// to notice an answer without a status. The strings are copied before info is moved, because
// string_at returns views into it.
StatusEvent status_from(std::uint32_t stream_id, amf::Value info) {
  StatusEvent e;
  e.stream_id = stream_id;
  e.level = std::string(info.string_at("level"));
  e.code = std::string(info.string_at("code"));
  e.description = std::string(info.string_at("description"));
  e.info = std::move(info);
  return e;
}

}  // namespace

// The base class reads config before the move empties it. The handshake options are taken from
// client_config_ for the same reason, so that member has to be initialised before handshake_.
ClientSession::ClientSession(ClientConfig config)
    : Session(config),
      client_config_(std::move(config)),
      handshake_(ClientHandshakeOptions{client_config_.handshake, client_config_.strict_digest,
                                        client_config_.epoch_ms, client_config_.random}) {}

ClientSession::~ClientSession() = default;

void ClientSession::start() {
  // A repeated start does nothing, so the opening handshake bytes are written once.
  if (started_) return;
  started_ = true;
  handshake_.start(raw_output());
}

std::error_code ClientSession::feed_handshake(std::span<const std::uint8_t> in,
                                              std::size_t& consumed) {
  if (!started_) {
    // Nothing was read, and reporting zero lets the caller keep its bytes.
    consumed = 0;
    return make_error_code(Error::invalid_state);
  }
  if (auto ec = handshake_.feed(in, consumed, raw_output())) return ec;
  // Success before this point only means that more bytes are needed. The result and keys are
  // handed on once the handshake is complete.
  if (handshake_.done()) handshake_finished(handshake_.result(), handshake_.keys());
  return {};
}

void ClientSession::on_handshake_done() {}

std::error_code ClientSession::connect(const ConnectOptions& o) {
  // connect_sent_ stays set even when the server refuses, so a second attempt needs a new session.
  if (connect_sent_ || is_closed()) return make_error_code(Error::invalid_state);
  connect_sent_ = true;
  amf::Value obj = amf::Value::object();
  obj.set("app", o.app);
  obj.set("flashVer", o.flash_ver);
  if (!o.swf_url.empty()) obj.set("swfUrl", o.swf_url);
  obj.set("tcUrl", o.tc_url);
  if (!o.type.empty()) obj.set("type", o.type);
  if (o.player_fields) {
    obj.set("fpad", false);
    obj.set("capabilities", 15);
    obj.set("audioCodecs", 3191);
    obj.set("videoCodecs", 252);
    obj.set("videoFunction", 1);
  }
  if (!o.page_url.empty()) obj.set("pageUrl", o.page_url);
  obj.set("objectEncoding", o.object_encoding);
  // Extra properties come last and set() replaces by key, so an extra "app" overrides the one
  // above. amf3_objects_ follows o.object_encoding and not the finished object, so choose the
  // encoding through that option.
  for (const auto& p : o.extra_properties) obj.set(p.key, p.value);
  amf3_objects_ = o.object_encoding == 3;
  const double txn = next_transaction_id();
  send_command(csid::command, 0, "connect", txn, obj, o.args);
  track_call(txn, "connect");
  return {};
}

// streams_ holds the ids the server granted in createStream answers, until delete_stream removes
// them.
bool ClientSession::stream_usable(std::uint32_t stream_id) const {
  return std::find(streams_.begin(), streams_.end(), stream_id) != streams_.end();
}

// Returns the transaction id, not a stream id. The stream id arrives later in a StreamCreatedEvent
// carrying the same transaction id. A closed session sends nothing and returns 0.
double ClientSession::create_stream() {
  if (is_closed()) return 0;
  const double txn = next_transaction_id();
  send_command(csid::command, 0, "createStream", txn, amf::Value::null(), {});
  track_call(txn, "createStream");
  return txn;
}

void ClientSession::release_stream(std::string_view name) {
  const amf::Value args[] = {name};
  call("releaseStream", args, true);
}

void ClientSession::fc_publish(std::string_view name) {
  const amf::Value args[] = {name};
  call("FCPublish", args, true);
}

void ClientSession::fc_unpublish(std::string_view name) {
  const amf::Value args[] = {name};
  call("FCUnpublish", args, true);
}

// Success means only that the command was sent. It goes out with transaction id 0, so no _result
// is expected; the server's verdict comes as onStatus and is emitted as a StatusEvent with this
// stream id.
std::error_code ClientSession::publish(std::uint32_t stream_id, std::string_view name,
                                       std::string_view type) {
  if (is_closed() || !connected_) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  const amf::Value args[] = {name, type};
  send_command(csid::stream_command, stream_id, "publish", 0, amf::Value::null(), args);
  return {};
}

std::error_code ClientSession::play(std::uint32_t stream_id, std::string_view name, double start_ms,
                                    double duration_ms, bool reset, std::uint32_t buffer_ms) {
  if (is_closed() || !connected_) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  const amf::Value args[] = {name, start_ms, duration_ms, reset};
  send_command(csid::stream_command, stream_id, "play", 0, amf::Value::null(), args);
  send_user_control(UserControlType::set_buffer_length, stream_id, buffer_ms);
  return {};
}

std::error_code ClientSession::set_buffer_length(std::uint32_t stream_id, std::uint32_t buffer_ms) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  send_user_control(UserControlType::set_buffer_length, stream_id, buffer_ms);
  return {};
}

// The id stays in streams_, so the same stream can be published or played again; delete_stream is
// the call that gives it up.
std::error_code ClientSession::close_stream(std::uint32_t stream_id) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  send_command(csid::stream_command, stream_id, "closeStream", 0, amf::Value::null(), {});
  return {};
}

std::error_code ClientSession::delete_stream(std::uint32_t stream_id) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  // The command travels on message stream 0 and names its target in an argument, whereas
  // closeStream names it through the message header.
  const amf::Value args[] = {stream_id};
  send_command(csid::command, 0, "deleteStream", 0, amf::Value::null(), args);
  // From here on the stream commands refuse this id with unknown_stream, unless a later
  // createStream answer grants it again.
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream_id), streams_.end());
  return {};
}

std::error_code ClientSession::send_metadata(std::uint32_t stream_id, const amf::Value& metadata) {
  const amf::Value values[] = {"onMetaData", metadata};
  return send_data(stream_id, 0, "@setDataFrame", values);
}

// ---------------------------------------------------------------- incoming commands

std::error_code ClientSession::handle_result(CommandView& c, bool success) {
  std::string method = take_call(c.transaction_id);
  if (method.empty()) return {};  // an answer nobody asked for
  if (method == "connect") {
    connect_answered_ = true;
    amf::Value info = info_object(c.args);
    StatusEvent status = status_from(0, info);
    // An answer may lack a status code, so one is made up from the kind of answer: a bare _result
    // becomes "NetConnection.Connect.Success", a bare _error "NetConnection.Connect.Failed".
    if (status.code.empty()) {
      status.code = success ? "NetConnection.Connect.Success" : "NetConnection.Connect.Failed";
      status.level = success ? "status" : "error";
    }
    // Both conditions count: a _result whose code is "NetConnection.Connect.Rejected" still leaves
    // the session unconnected.
    connected_ = success && status.code == "NetConnection.Connect.Success";
    emit(std::move(status));
    if (connected_) {
      send_window_ack_size(config_.window_ack_size);
      // Both sides start at the protocol's default of 128 bytes, so that size needs no
      // announcement.
      if (config_.chunk_size != default_chunk_size) (void)set_chunk_size(config_.chunk_size);
    }
  } else if (method == "createStream" && success) {
    const amf::Value* id = nullptr;
    for (const auto& a : c.args) {
      if (a.is_number()) {
        id = &a;
        break;
      }
    }
    // An answer without a number becomes -1 and fails the range check below, as do 0, which is the
    // connection's own stream, and 1.5, which is not whole.
    const double v = id ? id->as_number() : -1;
    // Written so that NaN fails too (it compares false with everything).
    if (!(v >= 1 && v <= 0xFFFFFFFF) || v != std::floor(v)) {
      return bad_message(Error::bad_command);
    }
    // The checks must come first, because converting a double outside the target range is
    // undefined behaviour.
    const auto stream_id = static_cast<std::uint32_t>(v);
    if (!stream_usable(stream_id)) streams_.push_back(stream_id);
    emit(StreamCreatedEvent{c.transaction_id, stream_id});
  }
  // Matched answers end here too, after any more specific event, so a successful connect yields a
  // StatusEvent and a CallResultEvent. A refused createStream is reported by this event alone. The
  // arguments are moved only now because the branches above read them.
  CallResultEvent r;
  r.transaction_id = c.transaction_id;
  r.method = std::move(method);
  r.success = success;
  r.properties = std::move(c.command_object);
  r.values = std::move(c.args);
  emit(std::move(r));
  return {};
}

// Built-in names are tested before client_methods, so listing "ping" or "onStatus" there has no
// effect. An unknown command gets an error answer only if its transaction id is non-zero, since 0
// means the sender awaits none.
std::error_code ClientSession::on_command(CommandView& c) {
  const std::uint32_t msid = c.message->header.stream_id;
  if (c.name == "_result") return handle_result(c, true);
  if (c.name == "_error") return handle_result(c, false);
  if (c.name == "onStatus") {
    amf::Value info = info_object(c.args);
    // The info object normally sits among the arguments; the command object is used only when no
    // argument has properties.
    if (!info.has_properties() && c.command_object.has_properties())
      info = std::move(c.command_object);
    emit(status_from(msid, std::move(info)));
    return {};
  }
  if (c.name == "onBWDone") {
    // One check is sent per session, however often the server repeats onBWDone.
    if (client_config_.answer_bandwidth_check && !bandwidth_checked_) {
      bandwidth_checked_ = true;
      call("_checkbw", {}, true);
    }
    return {};
  }
  if (c.name == "_onbwcheck") {
    if (c.transaction_id != 0)
      (void)answer_call(c.transaction_id, amf::Value(++bandwidth_counter_));
    return {};
  }
  if (c.name == "ping") {
    send_command(csid::command, 0, "pong", c.transaction_id, amf::Value::null(), {});
    return {};
  }
  if (c.name == "close") {
    // Returning an error instead of success keeps the caller from carrying on as if the session
    // were still open.
    close();  // the server asks us to disconnect
    return make_error_code(Error::closed_locally);
  }
  // These notices are swallowed here so that they don't draw a "Method not found" answer below.
  if (c.name == "_onbwdone" || c.name == "onFCPublish" || c.name == "onFCUnpublish" ||
      c.name == "onFCSubscribe" || c.name == "onFCUnsubscribe") {
    return {};
  }
  const auto& methods = client_config_.client_methods;
  if (std::find(methods.begin(), methods.end(), c.name) != methods.end()) {
    CallEvent e;
    e.stream_id = msid;
    e.method = std::move(c.name);
    e.transaction_id = c.transaction_id;
    e.command_object = std::move(c.command_object);
    e.args = std::move(c.args);
    emit(std::move(e));
    return {};
  }
  if (c.transaction_id != 0)
    (void)fail_call(c.transaction_id, "Method not found (" + c.name + ").");
  return {};
}

void ClientSession::on_closed() {
  StatusEvent e;
  // The test is whether connect was answered, not whether it succeeded. After a refusal, already
  // reported as such, the end is therefore "Closed"; "Failed" is for a connection lost before any
  // answer.
  if (connect_answered_) {
    e.level = "status";
    e.code = "NetConnection.Connect.Closed";
  } else {
    e.level = "error";
    e.code = "NetConnection.Connect.Failed";
  }
  connected_ = false;
  emit(std::move(e));
}

// ---------------------------------------------------------------- shared objects

std::error_code ClientSession::send_shared(std::string_view name, so::Event event) {
  const auto it = shared_objects_.find(name);
  if (it == shared_objects_.end()) return make_error_code(Error::unknown_shared_object);
  so::Message m{std::string(name), 0, it->second.persistent(), {}};
  m.events.push_back(std::move(event));
  send_shared_object_message(m, amf3_objects_);
  return {};
}

std::error_code ClientSession::send_shared_events(std::string_view name,
                                                  std::vector<so::Event> events) {
  const auto it = shared_objects_.find(name);
  if (it == shared_objects_.end()) return make_error_code(Error::unknown_shared_object);
  so::Message m{std::string(name), 0, it->second.persistent(), std::move(events)};
  send_shared_object_message(m, amf3_objects_);
  return {};
}

std::error_code ClientSession::join_shared_object(std::string_view name, bool persistent) {
  if (is_closed() || !connected_) return make_error_code(Error::invalid_state);
  // Names are written with a 16-bit length, so 65535 bytes fit and 65536 do not.
  if (name.empty() || name.size() > 0xFFFF) return make_error_code(Error::invalid_argument);
  // Joining again succeeds without a second use event, and the object keeps the persistence it was
  // first joined with.
  if (shared_objects_.find(name) != shared_objects_.end()) return {};
  // The entry must exist before the use event goes out, because send_shared looks it up and takes
  // the persistent flag from it.
  shared_objects_.emplace(std::string(name), so::ClientObject(std::string(name), persistent));
  so::Event use;
  use.type = so::EventType::use;
  return send_shared(name, std::move(use));
}

std::error_code ClientSession::leave_shared_object(std::string_view name) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  so::Event release;
  release.type = so::EventType::release;
  // Release is sent while the entry still exists, since send_shared fails without it. If sending
  // fails, the object stays joined.
  if (auto ec = send_shared(name, std::move(release))) return ec;
  shared_objects_.erase(shared_objects_.find(name));
  return {};
}

std::error_code ClientSession::set_shared_slot(std::string_view name, std::string_view slot,
                                               amf::Value value) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  const auto it = shared_objects_.find(name);
  if (it == shared_objects_.end()) return make_error_code(Error::unknown_shared_object);
  if (slot.size() > 0xFFFF) return make_error_code(Error::invalid_argument);
  auto request = it->second.set(std::string(slot), std::move(value));
  // No request from the object means there is nothing to tell the server, which counts as success.
  if (!request) return {};
  return send_shared(name, std::move(*request));
}

std::error_code ClientSession::delete_shared_slot(std::string_view name, std::string_view slot) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  const auto it = shared_objects_.find(name);
  if (it == shared_objects_.end()) return make_error_code(Error::unknown_shared_object);
  auto request = it->second.remove(slot);
  if (!request) return {};
  return send_shared(name, std::move(*request));
}

// Sends a handler name and arguments through a joined object without touching its local slots. An
// object that is not joined gives unknown_shared_object from send_shared.
std::error_code ClientSession::send_shared_message(std::string_view name, std::string_view handler,
                                                   std::span<const amf::Value> args) {
  if (is_closed()) return make_error_code(Error::invalid_state);
  so::Event e;
  e.type = so::EventType::send_message;
  e.name = std::string(handler);
  e.args.assign(args.begin(), args.end());
  return send_shared(name, std::move(e));
}

// Acts exactly as leaving does: it sends release and drops the local copy, and sends no slot
// deletions.
std::error_code ClientSession::clear_shared_object(std::string_view name) {
  return leave_shared_object(name);
}

// Returns null when the object is not joined. Leaving the object destroys what the pointer refers
// to, so don't keep it across that call.
const so::ClientObject* ClientSession::shared_object(std::string_view name) const {
  const auto it = shared_objects_.find(name);
  return it == shared_objects_.end() ? nullptr : &it->second;
}

std::error_code ClientSession::on_shared_object(so::Message& message, bool amf3) {
  (void)amf3;
  const auto it = shared_objects_.find(message.name);
  if (it == shared_objects_.end()) return {};  // not joined (or left): ignore
  std::vector<so::SyncChange> changes;
  std::vector<so::Event> sends;
  std::vector<so::Event> statuses;
  // The local copy is updated in full before any event is emitted, so a handler that reads
  // shared_object() sees the new state.
  it->second.apply(message, changes, sends, statuses);
  // One sync per message, with a leading clear in its own sync (Flash behaviour).
  std::size_t first = 0;
  // A clear followed by two changes gives one sync with the clear and one with both changes. A
  // clear on its own skips this branch and goes out once, through the emit below.
  if (changes.size() > 1 && changes[0].code == so::SyncCode::clear) {
    emit(SharedObjectSyncEvent{message.name, {changes[0]}});
    first = 1;
  }
  if (first < changes.size()) {
    emit(SharedObjectSyncEvent{
        message.name,
        std::vector<so::SyncChange>(
            std::make_move_iterator(changes.begin() + static_cast<std::ptrdiff_t>(first)),
            std::make_move_iterator(changes.end()))});
  }
  // Messages follow the syncs and statuses come last, whatever their order was within the incoming
  // message.
  for (auto& s : sends)
    emit(SharedObjectSendEvent{message.name, std::move(s.name), std::move(s.args)});
  for (auto& s : statuses)
    emit(SharedObjectStatusEvent{message.name, std::move(s.name), std::move(s.level)});
  return {};
}

}  // namespace rtmp
