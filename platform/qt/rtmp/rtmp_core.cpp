/*
 * Drives one RTMP client connection from opening the transport to its end. Incoming bytes go to
 * the session, whose events process_events() routes to streams, shared objects or the owner; what
 * the session wants to send leaves through flush(). pump() lets publishers add messages while the
 * transport has room. All ways of ending meet in finish(), which runs once, and a core is never
 * restarted.
 */
#include "platform/qt/rtmp/rtmp_core.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "platform/qt/rtmp/amf_convert.hpp"

namespace vexa::platform::qt {

namespace {

bool is_terminal(std::string_view code) {
  return code == rtmp_code::connect_closed || code == rtmp_code::connect_failed;
}

}  // namespace

// The token is held weakly, so a waiting task doesn't prolong the object's life, and it is checked
// when the task runs, not when it is posted.
void post_if_alive(const Post& post, std::weak_ptr<void> token, std::function<void()> fn) {
  post([token = std::move(token), fn = std::move(fn)] {
    if (!token.expired()) fn();
  });
}

ConnectionCore::ConnectionCore(Post post, MediaBridge* media, int connect_timeout_ms)
    : post_(std::move(post)), media_(media), connect_timeout_ms_(connect_timeout_ms) {
  timeout_.setSingleShot(true);
  // Covers everything from start() to the server's connect answer. As the connection is neither up
  // nor rejected by then, end() reports it as failed.
  QObject::connect(&timeout_, &QTimer::timeout, &timeout_, [this] {
    if (!answered_) end();
  });
}

// Does nothing if the connection has already ended.
ConnectionCore::~ConnectionCore() { finish(false); }

void ConnectionCore::start(const RtmpUri& uri, std::vector<std::string> client_methods,
                           const AmfArgs& args) {
  if (started_) return;
  started_ = true;
  ::rtmp::ClientConfig config;
  config.handshake = uri.scheme == RtmpScheme::rtmpe ? ::rtmp::HandshakeKind::rtmpe
                                                     : ::rtmp::HandshakeKind::digest;
  config.client_methods = std::move(client_methods);
  session_ = std::make_unique<::rtmp::ClientSession>(std::move(config));
  options_.app = uri.app;
  options_.tc_url = uri.tc_url;
  options_.args = to_engine(args);

  transport_ = uri.scheme == RtmpScheme::rtmpt   ? make_tunnel_transport()
               : uri.scheme == RtmpScheme::rtmps ? make_tls_transport()
                                                 : make_tcp_transport();
  transport_->on_open = [this] { on_open(); };
  transport_->on_data = [this](std::span<const std::uint8_t> bytes) { on_data(bytes); };
  transport_->on_drained = [this] { pump(); };
  transport_->on_closed = [this](const std::string&) { on_transport_closed(); };
  // The timer runs before open(), so time spent reaching the host counts too.
  timeout_.start(connect_timeout_ms_);
  transport_->open(uri.host, uri.port);
}

void ConnectionCore::shutdown() { finish(false); }

void ConnectionCore::on_open() {
  if (ended_) return;
  session_->start();
  session_->connect(options_);
  flush();
}

void ConnectionCore::on_data(std::span<const std::uint8_t> bytes) {
  if (ended_) return;
  session_->receive(bytes);
  process_events();
  // A handler reached from process_events() may have shut the connection down, so the state is
  // checked again before going on.
  if (ended_) return;
  if (session_->is_closed()) {
    end();
    return;
  }
  // Replies caused by the events go out before publishers add more media.
  flush();
  pump();
}

void ConnectionCore::on_transport_closed() {
  if (ended_) return;
  // Read now because finish() gives the transport away, and end() needs the answer to explain the
  // failure.
  certificate_refused_ = transport_ && transport_->certificate_refused();
  session_->transport_closed();
  // Events still waiting, such as a refusal that came just before the close, are handled first, as
  // they decide which final status end() reports.
  process_events();
  end();
}

void ConnectionCore::flush() {
  if (!transport_ || !session_ || !session_->has_output()) return;
  session_->take_output(out_);
  transport_->write(out_);
}

void ConnectionCore::pump() {
  // pumping_ turns away nested calls, for instance from a transport callback during a write, so
  // that two loops never interleave.
  if (!up_ || ended_ || pumping_ || !transport_) return;
  pumping_ = true;
  std::vector<bool> sent(streams_.size(), false);
  bool progress = true;
  while (progress && transport_ && transport_->backlog() < write_high_water_bytes) {
    progress = false;
    const std::size_t n = streams_.size();
    for (std::size_t k = 0; k < n && transport_->backlog() < write_high_water_bytes; ++k) {
      // Each stream gets one message per round, so a busy one can't starve the rest. With three
      // streams and pump_start_ at 1 the order is 1, 2, 0, and the next round starts at 2.
      const std::size_t i = (pump_start_ + k) % n;
      if (streams_[i]->send_next(*session_)) {
        sent[i] = true;
        progress = true;
        // Written at once so that backlog() includes this message before the next check. The last
        // message may overshoot the mark.
        flush();
      }
    }
    if (n) pump_start_ = (pump_start_ + 1) % n;
  }
  pumping_ = false;
  // Runs with pumping_ cleared, so a stream may pump again from here. The size is compared on each
  // step because a callback may remove streams.
  for (std::size_t i = 0; i < sent.size() && i < streams_.size(); ++i)
    streams_[i]->after_pump(sent[i]);
}

void ConnectionCore::add(CoreStream* stream) { streams_.push_back(stream); }

void ConnectionCore::remove(CoreStream* stream) {
  // The stream leaves the lookup maps too, so a late createStream answer or message for it finds
  // no target.
  std::erase(streams_, stream);
  std::erase_if(creating_, [&](const auto& kv) { return kv.second == stream; });
  std::erase_if(by_id_, [&](const auto& kv) { return kv.second == stream; });
}

void ConnectionCore::create_stream(CoreStream* stream) {
  if (!up_) return;  // on_connection_up() asks again
  // Keyed by the transaction id, by which the StreamCreatedEvent finds its way back to this
  // stream.
  creating_[session_->create_stream()] = stream;
  flush();
}

void ConnectionCore::add(CoreSharedObject* object) { objects_.push_back(object); }

void ConnectionCore::remove(CoreSharedObject* object) { std::erase(objects_, object); }

CoreStream* ConnectionCore::stream_by_id(std::uint32_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

void ConnectionCore::process_events() {
  // Any handler may end the connection, so ended_ is tested before each event. finish() leaves
  // session_ in place, which keeps this loop's use of it valid.
  while (!ended_) {
    auto event = session_->poll_event();
    if (!event) break;
    std::visit(
        ::rtmp::EventHandlers{
            [this](::rtmp::StatusEvent& e) { handle(e); },
            [this](::rtmp::CallResultEvent& e) { handle(e); },
            [this](::rtmp::CallEvent& e) { handle(e); },
            [this](const ::rtmp::StreamCreatedEvent& e) {
              auto it = creating_.find(e.transaction_id);
              if (it == creating_.end()) {
                session_->delete_stream(e.stream_id);  // its stream object is gone
                return;
              }
              CoreStream* stream = it->second;
              // The entry moves from creating_ to by_id_ before the callback, so the stream is
              // already routable when it learns its id.
              creating_.erase(it);
              by_id_[e.stream_id] = stream;
              stream->on_stream_created(e.stream_id);
            },
            [this](const ::rtmp::MediaEvent& e) {
              if (auto* s = stream_by_id(e.stream_id)) s->on_media(e);
            },
            [this](const ::rtmp::DataEvent& e) {
              if (auto* s = stream_by_id(e.stream_id)) s->on_data(e);
            },
            [this](const ::rtmp::SharedObjectSyncEvent& e) { handle_sync(e.name, e.changes); },
            [this](const ::rtmp::SharedObjectSendEvent& e) {
              const AmfArgs args = from_engine(e.args);
              // Walks a copy, since a callback may add or remove objects and so invalidate
              // iterators into objects_.
              for (auto* o : std::vector<CoreSharedObject*>(objects_))
                if (o->name() == e.name) o->on_object_send(e.handler, args);
            },
            [this](const ::rtmp::SharedObjectStatusEvent& e) {
              for (auto* o : std::vector<CoreSharedObject*>(objects_))
                if (o->name() == e.name) o->on_object_status(e.code, e.level);
            },
            // These need nothing here: a fatal error shows as a closed session.
            [](const ::rtmp::HandshakeDoneEvent&) {},
            [](const ::rtmp::UserControlEvent&) {},
            [](const ::rtmp::AcknowledgementEvent&) {},
            [](const ::rtmp::ErrorEvent&) {},
            // Server-side events: a client session never raises them.
            [](const ::rtmp::SharedObjectMessageEvent&) {},
            [](const ::rtmp::ConnectRequestEvent&) {},
            [](const ::rtmp::PublishRequestEvent&) {},
            [](const ::rtmp::PlayRequestEvent&) {},
            [](const ::rtmp::StreamClosedEvent&) {},
        },
        *event);
  }
}

void ConnectionCore::handle(::rtmp::StatusEvent& e) {
  if (e.info.is_undefined() && is_terminal(e.code)) return;  // the session's own; end() reports
  // Stream 0 is the connection itself; other ids belong to streams, and a status for an unknown
  // one is dropped.
  if (e.stream_id != 0) {
    if (auto* s = stream_by_id(e.stream_id)) s->on_stream_status(e);
    return;
  }
  if (!answered_) {
    // The connect answer; every refusal is reported as Rejected with the server's text.
    answered_ = true;
    timeout_.stop();
    if (e.code == rtmp_code::connect_success) {
      // Set before the callbacks, because create_stream() does nothing while the connection is not
      // up.
      up_ = true;
      if (on_status) on_status({e.level.empty() ? "status" : e.level, e.code, e.description});
      for (auto* s : std::vector<CoreStream*>(streams_)) s->on_connection_up();
      for (auto* o : std::vector<CoreSharedObject*>(objects_)) o->on_connection_up();
      flush();
    } else {
      // Remembered so that the end of the link is later reported as closed rather than as failed.
      rejected_ = true;
      if (on_status) on_status({"error", std::string(rtmp_code::connect_rejected), e.description});
    }
    return;
  }
  if (is_terminal(e.code)) return;  // a server that says so is about to drop the link
  if (on_status) on_status({e.level, e.code, e.description});
}

void ConnectionCore::handle(::rtmp::CallResultEvent& e) {
  // Whichever arrives first, status or call result, settles the connect; answered_ makes the other
  // one a no-op here.
  if (e.method != "connect" || answered_) return;
  // The session reports the info object as a status too; this covers an answer without one.
  ::rtmp::StatusEvent status;
  if (!e.values.empty()) {
    status.info = e.values.front();
    status.code = std::string(status.info.string_at("code"));
    status.level = std::string(status.info.string_at("level"));
    status.description = std::string(status.info.string_at("description"));
  }
  // The success flag outranks the code: success without a code gets the usual one, and a failure
  // that carries the success code loses it, so it is treated as a refusal.
  if (e.success && status.code.empty()) status.code = std::string(rtmp_code::connect_success);
  if (!e.success && status.code == rtmp_code::connect_success) status.code.clear();
  // An undefined info marks the session's own statuses, so a server's answer is given an object.
  if (status.info.is_undefined()) status.info = ::rtmp::amf::Value::object();
  handle(status);
}

void ConnectionCore::handle(::rtmp::CallEvent& e) {
  // A nonzero id means the server expects a reply. It gets null straight away, as on_call returns
  // no result.
  if (e.transaction_id != 0) session_->answer_call(e.transaction_id, ::rtmp::amf::Value::null());
  if (on_call) on_call(e.transaction_id, e.method, from_engine(e.args));
}

// Converts the changes once, then hands the same lists to each object of that name. values runs
// parallel to changes: if the first slot still exists and the second is gone, it holds a value and
// then nothing.
void ConnectionCore::handle_sync(const std::string& name,
                                 const std::vector<::rtmp::so::SyncChange>& changes) {
  std::vector<SyncChange> list;
  list.reserve(changes.size());
  for (const auto& c : changes)
    list.push_back(
        {std::string(::rtmp::so::sync_code_text(c.code)), c.name, from_engine(c.old_value)});
  // Only the changed slots travel with the sync: a big object synced often costs no copies.
  std::vector<std::optional<AmfValue>> values(changes.size());
  if (const auto* object = session_->shared_object(name))
    for (std::size_t i = 0; i < changes.size(); ++i)
      if (changes[i].code != ::rtmp::so::SyncCode::clear)
        if (const auto* v = object->slot(changes[i].name)) values[i] = from_engine(*v);
  for (auto* o : std::vector<CoreSharedObject*>(objects_))
    if (o->name() == name) o->on_object_sync(list, values);
}

void ConnectionCore::end() { finish(true); }

void ConnectionCore::finish(bool notify) {
  if (ended_) return;
  // Set first, so a callback below that leads back here returns at once.
  ended_ = true;
  // Taken before up_ is cleared, as it chooses the final status.
  const bool closed = up_ || rejected_;
  up_ = false;
  timeout_.stop();
  // Closing the session may produce last output, which the flush below sends while the transport
  // is still open.
  if (session_ && !session_->is_closed()) session_->close();
  if (transport_) {
    flush();
    transport_->close();  // no callbacks after this
    // Transport callbacks may be on the stack: delete it on a later turn.
    post_([t = std::shared_ptr<Transport>(std::move(transport_))] {});
  }
  // Streams and shared objects learn of the end before the owner does.
  for (auto* s : std::vector<CoreStream*>(streams_)) s->on_connection_end();
  for (auto* o : std::vector<CoreSharedObject*>(objects_)) o->on_connection_end();
  // Silent for shutdown() and the destructor, which pass false. The owner's callback comes last,
  // when the core's state is final.
  if (notify && started_ && on_status) {
    if (closed)
      on_status({"status", std::string(rtmp_code::connect_closed), ""});
    else
      on_status({"error", std::string(rtmp_code::connect_failed),
                 certificate_refused_ ? std::string(rtmp_failure::untrusted_certificate) : ""});
  }
}

}  // namespace vexa::platform::qt
