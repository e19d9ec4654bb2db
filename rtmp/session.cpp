// The shared part of both session roles.

#include "rtmp/session.hpp"

#include <map>
#include <new>

#include "rtmp/byte_io.hpp"
#include "rtmp/rtmpe.hpp"

namespace rtmp {

using namespace rtmp::bytes;

// Runs the protocol work shared by client and server sessions. Received bytes pass through the
// handshake, then optional decryption, then the chunk reader, which hands complete messages back
// to this sink; dispatch turns them into queued events, replies or calls to the role's virtual
// hooks. Outgoing messages are encoded, chunked into a pending buffer and encrypted only when the
// owner takes the output. Session state moves from handshaking to open to closed, and what is
// written during the handshake is held back until it ends. The owner is expected to feed bytes,
// poll events and drain output.
class Session::Impl final : public MessageSink {
 public:
  Impl(Session& s, const SessionLimits& limits) : session(s), reader(limits.chunk) {}

  Session& session;
  ChunkReader reader;
  ChunkWriter writer;
  std::optional<rtmpe::Cipher> cipher;
  std::size_t encrypted_upto = 0;       // output_ bytes already encrypted (or clear handshake)
  // Kept apart from output_ so that chunk data cannot land between handshake bytes still to be
  // produced; handshake_finished appends it.
  std::vector<std::uint8_t> deferred;   // chunk data written before the handshake ended
  // One buffer reused by send_command and send_shared_object_message. Each clears it first, and
  // its content only has to last until send_message has chunked it.
  std::vector<std::uint8_t> scratch;    // AMF encoding buffer
  std::vector<std::uint8_t> decrypted;  // RTMPE input buffer
  // Filled by track_call and emptied by take_call. Being ordered by transaction number, its first
  // entry is the lowest number.
  std::map<double, std::string> calls;  // outstanding txn -> method
  // Stays 0 until the peer announces a window, and receive_bytes sends no acknowledgements while
  // it is 0.
  std::uint32_t peer_window = 0;        // peer's Window Ack Size
  std::uint64_t acked_at = 0;           // bytes_in_ when we last acknowledged
  std::uint32_t announced_window = 0;   // our last Window Ack Size
  // Above 0 while aggregate dispatches a sub-message, which is how a nested aggregate is
  // recognised and refused.
  int aggregate_depth = 0;

  std::error_code on_message(const MessageView& m) override { return dispatch(m); }
  std::error_code dispatch(const MessageView& m);
  std::error_code control(const MessageView& m);
  std::error_code user_control(std::span<const std::uint8_t> p);
  std::error_code data(const MessageView& m, bool amf3);
  std::error_code command(const MessageView& m, bool amf3);
  std::error_code aggregate(const MessageView& m);

  // Picks the buffer by state at the moment of writing, so handshake_finished has to set the state
  // to open before anything may go straight to output_.
  std::vector<std::uint8_t>& sink() {
    return session.state_ == SessionState::handshaking ? deferred : session.output_;
  }
};

// Impl reads config_.limits, not the moved-from parameter, so config_ must be declared before
// impl_ in the class.
Session::Session(SessionConfig config)
    : config_(std::move(config)), impl_(std::make_unique<Impl>(*this, config_.limits)) {}

// Defined here because destroying impl_ needs the complete Impl type, which only this source file
// has.
Session::~Session() = default;

// ---------------------------------------------------------------- input

void Session::receive(std::span<const std::uint8_t> bytes) {
  // Limits keep allocations bounded; should one still fail, the peer loses the session,
  // the owner never sees an exception.
  try {
    receive_bytes(bytes);
  } catch (const std::bad_alloc&) {
    fail(Error::memory_limit);
  }
}

void Session::receive_bytes(std::span<const std::uint8_t> bytes) {
  if (state_ == SessionState::closed || bytes.empty()) return;
  // Counted before decryption and including handshake bytes, since acknowledgements report raw
  // bytes received.
  bytes_in_ += bytes.size();
  if (state_ == SessionState::handshaking) {
    std::size_t used = 0;
    // One read may hold the end of the handshake and the first chunks. The handshake reports how
    // much it used, and the rest goes on below in the same call.
    if (auto ec = feed_handshake(bytes, used)) {
      fail(static_cast<Error>(ec.value()));
      return;
    }
    bytes = bytes.subspan(used);
  }
  // Checked again because the handshake may still need more input, or may have ended with the
  // session closed.
  if (state_ != SessionState::open || bytes.empty()) return;
  if (impl_->cipher) {
    // The input span is const, so decryption works in place on a copy. The buffer is a member to
    // reuse its capacity between calls.
    impl_->decrypted.assign(bytes.begin(), bytes.end());
    impl_->cipher->decrypt(impl_->decrypted);
    bytes = impl_->decrypted;
  }
  if (auto ec = impl_->reader.feed(bytes, *impl_)) {
    // A handler may already have closed the session through bad_message or close; the first close
    // reason must stand.
    if (state_ != SessionState::closed) fail(static_cast<Error>(ec.value()));
    return;
  }
  // Acknowledge once a window's worth arrived (half a window, as common peers do).
  const std::uint32_t window = impl_->peer_window;
  // With a window of 2500000, an acknowledgement goes out once 1250000 bytes have arrived since
  // the last one. The check runs once per receive call, so a large read yields one
  // acknowledgement, not several.
  if (window > 0 && state_ == SessionState::open && bytes_in_ - impl_->acked_at >= window / 2) {
    impl_->acked_at = bytes_in_;
    std::uint8_t p[4];
    // The wire field has 32 bits, so the reported total wraps past 4 GiB while bytes_in_ keeps
    // counting in 64 bits.
    set_u32(p, static_cast<std::uint32_t>(bytes_in_));
    send_protocol_control(MessageType::acknowledgement, p);
  }
}

std::error_code Session::Impl::dispatch(const MessageView& m) {
  // One read can carry several messages, and an earlier one may have closed the session. Returning
  // the stored reason stops later ones from being handled.
  if (session.state_ == SessionState::closed) return make_error_code(session.close_reason_);
  switch (static_cast<MessageType>(m.header.type_id)) {
    case MessageType::set_chunk_size:
    case MessageType::abort:
    case MessageType::acknowledgement:
    case MessageType::window_ack_size:
    case MessageType::set_peer_bandwidth:
      return control(m);
    case MessageType::user_control:
      return user_control(m.payload);
    case MessageType::edge_origin:
      return {};
    case MessageType::audio:
    case MessageType::video: {
      // Asked before the payload is copied, so media for a stream the role does not accept costs
      // no allocation and is dropped without an error.
      if (!session.accept_media(m.header.stream_id)) return {};
      MediaEvent e;
      e.type = static_cast<MessageType>(m.header.type_id);
      e.stream_id = m.header.stream_id;
      e.timestamp_ms = m.header.timestamp_ms;
      // The event waits in a queue after this call, while the message payload is only a view, so
      // the bytes are copied.
      e.payload.assign(m.payload.begin(), m.payload.end());
      session.emit(std::move(e));
      return {};
    }
    case MessageType::data_amf0:
      return data(m, false);
    case MessageType::data_amf3:
      return data(m, true);
    case MessageType::command_amf0:
      return command(m, false);
    case MessageType::command_amf3:
      return command(m, true);
    case MessageType::shared_object_amf0:
    case MessageType::shared_object_amf3: {
      const bool amf3 =
          m.header.type_id == static_cast<std::uint8_t>(MessageType::shared_object_amf3);
      so::Message message;
      if (auto ec = so::decode(m.payload, amf3, message, session.config_.limits.amf)) {
        return session.bad_message(static_cast<Error>(ec.value()));
      }
      return session.on_shared_object(message, amf3);
    }
    case MessageType::aggregate:
      return aggregate(m);
  }
  // Returned directly instead of through bad_message, so the close_on_bad_message setting does not
  // soften this case.
  return make_error_code(Error::unknown_message_type);
}

std::error_code Session::Impl::control(const MessageView& m) {
  const auto& p = m.payload;
  const auto type = static_cast<MessageType>(m.header.type_id);
  // Set Peer Bandwidth carries a limit type byte after its 32-bit value. The byte must be present
  // but is not read.
  const std::size_t need = type == MessageType::set_peer_bandwidth ? 5 : 4;
  if (p.size() < need) return make_error_code(Error::bad_control_message);
  const std::uint32_t v = get_u32(p.data());
  switch (type) {
    case MessageType::set_chunk_size:
      // Changes only how incoming chunks are split; the size for outgoing chunks is set separately
      // by Session::set_chunk_size.
      return reader.set_chunk_size(v);
    case MessageType::abort:
      reader.abort(v);
      return {};
    case MessageType::acknowledgement:
      session.emit(AcknowledgementEvent{v});
      return {};
    case MessageType::window_ack_size:
      peer_window = v;
      return {};
    case MessageType::set_peer_bandwidth:
      session.peer_bandwidth_ = v;
      // Answer with our Window Ack Size when it differs from the one we sent.
      if (v != announced_window) session.send_window_ack_size(v);
      return {};
    default:
      return {};
  }
}

// The payload is a 16-bit event type followed by its fields, all big-endian. Known events shorter
// than their fields are errors, while unknown types are ignored whatever their length.
std::error_code Session::Impl::user_control(std::span<const std::uint8_t> p) {
  if (p.size() < 2) return make_error_code(Error::bad_control_message);
  const std::uint16_t type = get_u16(p.data());
  UserControlEvent e;
  e.type = static_cast<UserControlType>(type);
  switch (e.type) {
    case UserControlType::stream_begin:
    case UserControlType::stream_eof:
    case UserControlType::stream_dry:
    case UserControlType::stream_is_recorded:
    case UserControlType::ping_request:
    case UserControlType::ping_response:
    case UserControlType::buffer_empty:
    case UserControlType::buffer_ready:
      if (p.size() < 6) return make_error_code(Error::bad_control_message);
      // For ping events this field holds the ping value rather than a stream id.
      e.stream_id = get_u32(p.data() + 2);
      break;
    case UserControlType::set_buffer_length:
      if (p.size() < 10) return make_error_code(Error::bad_control_message);
      e.stream_id = get_u32(p.data() + 2);
      e.buffer_ms = get_u32(p.data() + 6);
      break;
    default:
      return {};  // unknown events (and SWF verification, which needs a SWF) are ignored
  }
  if (e.type == UserControlType::ping_request) {
    // The response has to echo the value received. The request is still reported as an event
    // afterwards.
    session.send_user_control(UserControlType::ping_response, e.stream_id);
  }
  session.emit(e);
  return {};
}

std::error_code Session::Impl::data(const MessageView& m, bool amf3) {
  auto body = m.payload;
  if (amf3) {
    if (body.empty()) return session.bad_message(Error::bad_command);
    // AMF3 data messages start with one extra byte before values that are decoded as AMF0 here.
    body = body.subspan(1);
  }
  std::vector<amf::Value> values;
  if (auto ec = amf::decode_amf0_all(body, values, session.config_.limits.amf)) {
    return session.bad_message(static_cast<Error>(ec.value()));
  }
  if (values.empty() || !values[0].is_string()) return session.bad_message(Error::bad_command);
  DataEvent e;
  e.stream_id = m.header.stream_id;
  e.timestamp_ms = m.header.timestamp_ms;
  e.handler = values[0].text();
  e.args.assign(std::make_move_iterator(values.begin() + 1), std::make_move_iterator(values.end()));
  // Keeps the encoded body with the handler name still in front, the same layout send_data builds
  // for send_data_raw, so it can be relayed without encoding it again.
  e.payload.assign(body.begin(), body.end());
  session.emit(std::move(e));
  return {};
}

// Splits the values by position: name, transaction id, command object, then arguments. For
// example, five values give two arguments. A missing transaction id or command object leaves the
// CommandView default, but a second value that is not a number makes the message bad.
std::error_code Session::Impl::command(const MessageView& m, bool amf3) {
  auto body = m.payload;
  if (amf3) {
    if (body.empty()) return session.bad_message(Error::bad_command);
    body = body.subspan(1);
  }
  std::vector<amf::Value> values;
  if (auto ec = amf::decode_amf0_all(body, values, session.config_.limits.amf)) {
    return session.bad_message(static_cast<Error>(ec.value()));
  }
  if (values.empty() || !values[0].is_string()) return session.bad_message(Error::bad_command);
  CommandView c;
  // Points at the caller's message, so the view is valid only during on_command.
  c.message = &m;
  c.amf3 = amf3;
  c.name = values[0].text();
  // Some servers send only the name (onFCPublish); txn and command object are optional.
  if (values.size() > 1) {
    if (!values[1].is_number()) return session.bad_message(Error::bad_command);
    c.transaction_id = values[1].as_number();
  }
  if (values.size() > 2) c.command_object = std::move(values[2]);
  if (values.size() > 3) {
    c.args.assign(std::make_move_iterator(values.begin() + 3),
                  std::make_move_iterator(values.end()));
  }
  return session.on_command(c);
}

// Unpacks sub-messages laid out like FLV tags: an 11-byte header, the body, then a 4-byte back
// pointer. Each goes through dispatch as if it had arrived alone, and the first error ends the
// loop. An empty payload is accepted and does nothing.
std::error_code Session::Impl::aggregate(const MessageView& m) {
  if (aggregate_depth > 0) return make_error_code(Error::bad_aggregate);
  const auto p = m.payload;
  std::size_t pos = 0;
  bool first = true;
  std::uint32_t offset = 0;
  while (pos < p.size()) {
    if (p.size() - pos < 11) return make_error_code(Error::bad_aggregate);
    const std::uint8_t* h = p.data() + pos;
    const std::uint32_t size = get_u24(h + 1);
    // The low 24 bits come first and the fourth byte holds the top 8, as in FLV tags.
    const std::uint32_t ts = get_u24(h + 4) | (std::uint32_t{h[7]} << 24);
    // The check above guarantees at least 11 bytes left, so this subtraction cannot wrap.
    if (p.size() - pos - 11 < size) return make_error_code(Error::bad_aggregate);
    if (first) {
      // Shifts sub-message times so that the first one equals the aggregate's own timestamp. With
      // an outer time of 5000 and tags at 1000 and 1040, the offset is 4000 and the results are
      // 5000 and 5040. If the first tag is later than the outer time, the unsigned wrap cancels
      // out in the addition.
      offset = m.header.timestamp_ms - ts;
      first = false;
    }
    MessageView sub;
    sub.csid = m.csid;
    sub.header.type_id = h[0];
    sub.header.timestamp_ms = ts + offset;
    // The outer stream id applies; the one inside the tag header is not read.
    sub.header.stream_id = m.header.stream_id;
    sub.payload = p.subspan(pos + 11, size);
    pos += 11 + size;
    // The back pointer is optional at the very end.
    pos += std::min<std::size_t>(4, p.size() - pos);
    ++aggregate_depth;
    auto ec = dispatch(sub);
    --aggregate_depth;
    if (ec) return ec;
  }
  return {};
}

// ---------------------------------------------------------------- output

std::vector<std::uint8_t> Session::take_output() {
  std::vector<std::uint8_t> out;
  take_output(out);
  return out;
}

// Encrypts what was added since the last mark, then hands the buffer over by swapping, so the
// caller's old capacity is reused for the next output. It does not check the state, so answers
// queued before a close can still be fetched.
void Session::take_output(std::vector<std::uint8_t>& into) {
  if (impl_->cipher && impl_->encrypted_upto < output_.size()) {
    impl_->cipher->encrypt(std::span(output_).subspan(impl_->encrypted_upto));
  }
  into.clear();
  into.swap(output_);
  bytes_out_ += into.size();
  // The new output_ is empty, so the next byte written is the first one to encrypt.
  impl_->encrypted_upto = 0;
}

// Shared media is chunked once for several receivers, which cannot work when a session encrypts
// its output with its own keys.
bool Session::can_share_media(std::uint32_t stream_id) const noexcept {
  return state_ == SessionState::open && !encrypted_ && stream_usable(stream_id);
}

// Accounts for chunks sent without passing through output_. The peer's header state for that csid
// no longer matches what the writer remembers, so the writer must not compress its next header
// against it.
void Session::shared_media_sent(std::uint32_t csid, std::size_t wire_bytes) {
  // Marked here, forgotten by the writer only when the session writes on the csid itself.
  if (csid < 64)
    shared_csids_ |= std::uint64_t{1} << csid;
  else
    impl_->writer.forget(csid);
  bytes_out_ += wire_bytes;
}

std::optional<Event> Session::poll_event() {
  if (events_.empty()) return std::nullopt;
  Event e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void Session::send_message(std::uint32_t csid, MessageType type, std::uint32_t stream_id,
                           std::uint32_t timestamp_ms, std::span<const std::uint8_t> payload) {
  if (state_ == SessionState::closed) return;
  MessageHeader h;
  h.type_id = static_cast<std::uint8_t>(type);
  h.timestamp_ms = timestamp_ms;
  h.stream_id = stream_id;
  // A set bit means shared chunks went out on this csid since our last write. For csid 6 the mask
  // is 64; it is cleared here so that the forgetting happens once per run of shared media.
  if (csid < 64 && (shared_csids_ >> csid & 1)) {
    shared_csids_ &= ~(std::uint64_t{1} << csid);
    impl_->writer.forget(csid);
  }
  // Sizes are checked by the callers; an oversized payload is dropped by the writer.
  (void)impl_->writer.write(csid, h, payload, impl_->sink());
}

void Session::send_protocol_control(MessageType type, std::span<const std::uint8_t> payload) {
  send_message(csid::control, type, 0, 0, payload);
}

// Encodes name, transaction id, command object and arguments in the order the command parser above
// expects. Commands are sent as AMF0 with timestamp 0.
void Session::send_command(std::uint32_t csid, std::uint32_t stream_id, std::string_view name,
                           double transaction_id, const amf::Value& command_object,
                           std::span<const amf::Value> args) {
  auto& s = impl_->scratch;
  s.clear();
  amf::encode_amf0(amf::Value(name), s);
  amf::encode_amf0(amf::Value(transaction_id), s);
  amf::encode_amf0(command_object, s);
  amf::encode_amf0(args, s);
  send_message(csid, MessageType::command_amf0, stream_id, 0, s);
}

void Session::send_shared_object_message(const so::Message& message, bool amf3) {
  auto& s = impl_->scratch;
  s.clear();
  so::encode(message, amf3, s);
  send_message(csid::shared_object,
               amf3 ? MessageType::shared_object_amf3 : MessageType::shared_object_amf0, 0, 0, s);
}

// ---------------------------------------------------------------- state

void Session::fail(Error error) {
  if (state_ == SessionState::closed) return;
  state_ = SessionState::closed;
  close_reason_ = error;
  emit(ErrorEvent{error, true});
  on_closed();
}

// Decides the fate of an undecodable message. When configured to close, the error is returned so
// that parsing stops; otherwise a non-fatal event is queued and the empty result lets the
// following messages continue.
std::error_code Session::bad_message(Error error) {
  if (config_.close_on_bad_message) {
    fail(error);
    return make_error_code(error);
  }
  emit(ErrorEvent{Error::message_dropped, false});
  return {};
}

// Unlike fail, a local close queues no ErrorEvent; only on_closed tells the role.
void Session::close() {
  if (state_ == SessionState::closed) return;
  state_ = SessionState::closed;
  close_reason_ = Error::closed_locally;
  on_closed();
}

void Session::transport_closed() {
  if (state_ == SessionState::closed) return;
  state_ = SessionState::closed;
  close_reason_ = Error::transport_closed;
  on_closed();
}

// The order matters here: opening the state routes new writes to output_, the mark is set while
// output_ holds only handshake bytes, and the deferred chunks are appended behind it. With 100
// handshake bytes pending and 40 deferred, encryption starts at byte 100. The event and hook come
// last, so messages they send follow the deferred ones.
void Session::handshake_finished(HandshakeResult result, const std::optional<RtmpeKeys>& keys) {
  state_ = SessionState::open;
  impl_->encrypted_upto = output_.size();  // handshake bytes stay clear
  if (keys) impl_->cipher.emplace(*keys);
  encrypted_ = keys.has_value();
  output_.insert(output_.end(), impl_->deferred.begin(), impl_->deferred.end());
  impl_->deferred.clear();
  impl_->deferred.shrink_to_fit();
  emit(HandshakeDoneEvent{result});
  on_handshake_done();
}

void Session::track_call(double transaction_id, std::string method) {
  // Bounded: a peer that never answers cannot grow this without limit.
  if (impl_->calls.size() >= 1024) impl_->calls.erase(impl_->calls.begin());
  impl_->calls[transaction_id] = std::move(method);
}

// Removes the entry, so a second answer with the same number yields an empty string, just like an
// unknown number.
std::string Session::take_call(double transaction_id) {
  const auto it = impl_->calls.find(transaction_id);
  if (it == impl_->calls.end()) return {};
  std::string method = std::move(it->second);
  impl_->calls.erase(it);
  return method;
}

// ---------------------------------------------------------------- public calls

double Session::call(std::string_view method, std::span<const amf::Value> args,
                     bool expect_result) {
  if (state_ == SessionState::closed) return 0;
  const double txn = expect_result ? next_transaction_id() : 0;
  send_command(csid::command, 0, method, txn, amf::Value::null(), args);
  if (expect_result) track_call(txn, std::string(method));
  return txn;
}

std::error_code Session::answer_call(double transaction_id, const amf::Value& result) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  // Transaction 0 marks a call whose sender expects no answer, so there is nothing to reply to.
  if (transaction_id == 0) return make_error_code(Error::invalid_argument);
  const amf::Value args[] = {result};
  send_command(csid::command, 0, "_result", transaction_id, amf::Value::null(), args);
  return {};
}

std::error_code Session::fail_call(double transaction_id, std::string_view description) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  if (transaction_id == 0) return make_error_code(Error::invalid_argument);
  const amf::Value args[] = {amf::Value::object(
      {{"level", "error"}, {"code", "NetConnection.Call.Failed"}, {"description", description}})};
  send_command(csid::command, 0, "_error", transaction_id, amf::Value::null(), args);
  return {};
}

namespace {

// Guards send_message, which discards the writer's result; without this check an oversized payload
// would vanish while the caller saw success.
std::error_code check_media(std::size_t size) {
  return size > max_message_length ? make_error_code(Error::invalid_argument) : std::error_code{};
}

}  // namespace

std::error_code Session::send_audio(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                    std::span<const std::uint8_t> flv_tag_body) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  if (auto ec = check_media(flv_tag_body.size())) return ec;
  send_message(csid::audio, MessageType::audio, stream_id, timestamp_ms, flv_tag_body);
  return {};
}

std::error_code Session::send_video(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                    std::span<const std::uint8_t> flv_tag_body) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  if (auto ec = check_media(flv_tag_body.size())) return ec;
  send_message(csid::video, MessageType::video, stream_id, timestamp_ms, flv_tag_body);
  return {};
}

std::error_code Session::send_data(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                   std::string_view handler, std::span<const amf::Value> values) {
  std::vector<std::uint8_t> body;
  amf::encode_amf0(amf::Value(handler), body);
  amf::encode_amf0(values, body);
  return send_data_raw(stream_id, timestamp_ms, body);
}

// The body must already begin with the encoded handler name, since nothing is added here.
std::error_code Session::send_data_raw(std::uint32_t stream_id, std::uint32_t timestamp_ms,
                                       std::span<const std::uint8_t> amf0_body) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  if (!stream_usable(stream_id)) return make_error_code(Error::unknown_stream);
  if (auto ec = check_media(amf0_body.size())) return ec;
  send_message(csid::data, MessageType::data_amf0, stream_id, timestamp_ms, amf0_body);
  return {};
}

std::error_code Session::set_chunk_size(std::uint32_t size) {
  if (state_ == SessionState::closed) return make_error_code(Error::invalid_state);
  // The top bit of the field must be zero in RTMP, and a zero size could carry no data.
  if (size == 0 || size > 0x7FFFFFFF) return make_error_code(Error::invalid_argument);
  std::uint8_t p[4];
  set_u32(p, size);
  send_protocol_control(MessageType::set_chunk_size, p);
  // Switched only after the announcement is written, because the peer still reads that message
  // with the old chunk size.
  impl_->writer.set_chunk_size(size);
  chunk_size_ = impl_->writer.chunk_size();
  return {};
}

void Session::send_window_ack_size(std::uint32_t window) {
  std::uint8_t p[4];
  set_u32(p, window);
  send_protocol_control(MessageType::window_ack_size, p);
  // Remembered so that a Set Peer Bandwidth with the same value gets no further answer.
  impl_->announced_window = window;
}

void Session::send_user_control(UserControlType type, std::uint32_t stream_id,
                                std::uint32_t buffer_ms) {
  // Sized for the longest event, Set Buffer Length, which adds a 32-bit time after the stream id;
  // other types send the first 6 bytes.
  std::uint8_t p[10];
  p[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(type) >> 8);
  p[1] = static_cast<std::uint8_t>(type);
  set_u32(p + 2, stream_id);
  std::size_t n = 6;
  if (type == UserControlType::set_buffer_length) {
    set_u32(p + 6, buffer_ms);
    n = 10;
  }
  send_message(csid::control, MessageType::user_control, 0, 0, std::span(p, n));
}

std::uint32_t Session::peer_chunk_size() const noexcept { return impl_->reader.chunk_size(); }
std::uint32_t Session::chunk_size() const noexcept { return chunk_size_; }

}  // namespace rtmp
