/*
 * Plays an RTMP server in memory. The objects handed to the code under test are each paired with a
 * record that the test reads and drives. Commands from the code update the record and add a line
 * to one log shared by the whole service; events from the test travel through the record's live
 * pointer to the handlers set on the object. Constructors set that pointer and destructors clear
 * it, so an event for a destroyed object goes nowhere. Closing a live connection and the automatic
 * shared-object answers are posted to the service's event queue instead of running inside the
 * call.
 */
#include "tests/support/fake_rtmp.hpp"

#include <cmath>
#include <cstdio>

namespace vexa::test {

using platform::AmfArgs;
using platform::AmfSlots;
using platform::AmfValue;
using platform::RtmpStatus;
using platform::SyncChange;

namespace {

// Gives log lines a stable number format: 5 prints as "5" and 0.1 as "0.1". Whole numbers of 1e15
// and above take the second branch, so 1e15 prints as "1e+15".
std::string number_text(double n) {
  char buf[32];
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", n);
  else
    std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

// A level given by the test wins. Otherwise the end of the code decides:
// "NetStream.Publish.BadName" becomes "error" and "NetConnection.Connect.Closed" becomes "status".
std::string level_for(std::string_view code, std::string_view level) {
  if (!level.empty()) return std::string(level);
  for (std::string_view tail : {"Failed", "NotFound", "BadName", "Rejected"})
    if (code.ends_with(tail)) return "error";
  return "status";
}

// Calls a copy of the handler: it may destroy the object that holds it.
void deliver(const platform::RtmpStatusHandler& handler, std::string_view code,
             std::string_view description, std::string_view level) {
  if (!handler) return;
  auto copy = handler;
  copy(RtmpStatus{level_for(code, level), std::string(code), std::string(description)});
}

// False means that nothing took the call: the name is missing or its entry holds an empty
// function. The handler is copied first because it may change the table or destroy its owner while
// running.
bool call_client(const platform::RtmpClientHandlers& table, const std::string& name,
                 const AmfArgs& args) {
  auto it = table.find(name);
  if (it == table.end() || !it->second) return false;
  auto copy = it->second;
  copy(args);
  return true;
}

}  // namespace

// Works with amf_args_text() by mutual recursion, so nested values print in full. An object with a
// = 1 and b = "x" becomes {a: 1, b: "x"}; the quotes keep the string "1" apart from the number 1.
// Quotes inside a string are not escaped.
std::string amf_text(const AmfValue& v) {
  switch (v.kind()) {
    case AmfValue::Kind::undefined:
      return "undefined";
    case AmfValue::Kind::null:
      return "null";
    case AmfValue::Kind::boolean:
      return v.as_boolean() ? "true" : "false";
    case AmfValue::Kind::number:
      return number_text(v.as_number());
    case AmfValue::Kind::string:
      return "\"" + v.text() + "\"";
    case AmfValue::Kind::object:
    case AmfValue::Kind::ecma_array: {
      std::string out = "{";
      for (const auto& p : v.properties()) {
        // The text starts with the brace, so a length above 1 means that a property is already
        // there.
        if (out.size() > 1) out += ", ";
        out += p.key + ": " + amf_text(p.value);
      }
      return out + "}";
    }
    case AmfValue::Kind::array:
      return "[" + amf_args_text(v.elements()) + "]";
  }
  return "?";
}

std::string amf_args_text(const AmfArgs& args) {
  std::string out;
  for (const auto& a : args) {
    // No value prints as empty text, even an empty string has its quotes, so non-empty output
    // means that a separator is due.
    if (!out.empty()) out += ", ";
    out += amf_text(a);
  }
  return out;
}

// ---------------------------------------------------------------- objects handed out

class FakePublishedStream final : public platform::PublishedStream {
 public:
  explicit FakePublishedStream(std::shared_ptr<PublishedStreamRecord> rec) : rec_(std::move(rec)) {
    rec_->live = this;
  }
  ~FakePublishedStream() override { rec_->live = nullptr; }

  void publish(const std::string& name, const std::string& type) override {
    log("publish " + name + " " + type);
    rec_->name = name;
    rec_->type = type;
    rec_->publishing = true;
  }
  void unpublish() override {
    log("unpublish");
    // The name goes but the type stays; close() keeps both and only drops the publishing flag.
    rec_->name.clear();
    rec_->publishing = false;
  }
  void send(const std::string& handler, const AmfArgs& args) override {
    log("send " + handler + "(" + amf_args_text(args) + ")");
  }
  void attach_camera(platform::Camera* camera) override {
    log("attach_camera " + (camera ? camera->name() : std::string("none")));
    // The record borrows the pointer. Null means detached and is logged as "none".
    rec_->camera = camera;
  }
  void attach_microphone(platform::Microphone* microphone) override {
    log("attach_microphone " + (microphone ? microphone->name() : std::string("none")));
    rec_->microphone = microphone;
  }
  void set_video_settings(const platform::VideoStreamSettings& s) override {
    // Profile and level are logged for H.264 alone, but the record keeps the whole settings for
    // either codec.
    if (s.codec == platform::VideoCodec::h264)
      log(std::string("video h264 ") +
          (s.profile == platform::H264Profile::main ? "main " : "baseline ") +
          std::to_string(s.level_idc));
    else
      log("video sorenson");
    rec_->video = s;
  }
  platform::VideoStreamSettings video_settings() const override { return rec_->video; }
  void set_buffer_time(double seconds) override {
    log("buffer_time " + number_text(seconds));
    rec_->buffer_time = seconds;
  }
  double buffer_time() const override { return rec_->buffer_time; }
  // No code here computes a buffer length; the value is whatever stands in the record, where a
  // test can set it.
  double buffer_length() const override { return rec_->buffer_length; }
  void close() override {
    log("close");
    rec_->closed = true;
    rec_->publishing = false;
  }

 private:
  // The id in front tells objects apart in the common log, as in "c1.p1 close", so a test can
  // check the order of commands across streams.
  void log(const std::string& what) { rec_->service->log.push_back(rec_->id + " " + what); }
  std::shared_ptr<PublishedStreamRecord> rec_;
};

class FakePlayedStream final : public platform::PlayedStream {
 public:
  explicit FakePlayedStream(std::shared_ptr<PlayedStreamRecord> rec) : rec_(std::move(rec)) {
    rec_->live = this;
  }
  ~FakePlayedStream() override { rec_->live = nullptr; }

  // The feed belongs to the stream object, not to the record, and ends with it.
  platform::PictureFeed& picture_feed() override { return feed_; }
  void play(const std::string& name) override {
    log("play " + name);
    rec_->name = name;
  }
  void set_buffer_time(double seconds) override {
    log("buffer_time " + number_text(seconds));
    rec_->buffer_time = seconds;
  }
  double buffer_time() const override { return rec_->buffer_time; }
  double buffer_length() const override { return rec_->buffer_length; }
  double current_fps() const override { return rec_->current_fps; }
  void close() override {
    log("close");
    rec_->closed = true;
  }

 private:
  void log(const std::string& what) { rec_->service->log.push_back(rec_->id + " " + what); }
  std::shared_ptr<PlayedStreamRecord> rec_;
  platform::PictureFeed feed_;
};

class FakeSharedObject final : public platform::RemoteSharedObject {
 public:
  explicit FakeSharedObject(std::shared_ptr<SharedObjectRecord> rec) : rec_(std::move(rec)) {
    rec_->live = this;
  }
  ~FakeSharedObject() override { rec_->live = nullptr; }

  const std::string& name() const override { return rec_->name; }
  void connect() override {
    log("connect");
    // Set at once, before any sync event has told the client that it joined.
    rec_->joined = true;
    if (rec_->service->auto_join) {
      // The weak pointer keeps a queued answer from prolonging the record's life; if the record is
      // gone by then, the event does nothing.
      std::weak_ptr<SharedObjectRecord> weak = rec_;
      rec_->service->events().post([weak] {
        if (auto rec = weak.lock()) rec->join_sync();
      });
    }
  }
  void close() override {
    log("close");
    rec_->joined = false;
  }
  void clear() override {
    log("clear");
    // Leaves the object as after close() and empties the local data too, without any sync event.
    rec_->joined = false;
    rec_->data.clear();
  }
  const AmfSlots& data() const override { return rec_->data; }
  void set_property(const std::string& name, const AmfValue& value) override {
    // Null and undefined both ask for removal, so neither is ever stored by this call.
    const bool remove = value.is_null() || value.is_undefined();
    log(remove ? "delete " + name : "set " + name + " = " + amf_text(value));
    auto it = rec_->data.find(name);
    if (remove) {
      // Removing a missing slot, or setting an equal value below, is logged but changes nothing
      // and gets no success event, even with auto_success on.
      if (it == rec_->data.end()) return;
      rec_->data.erase(it);
    } else {
      if (it != rec_->data.end() && it->second == value) return;
      rec_->data[name] = value;
    }
    if (rec_->service->auto_success) {
      std::weak_ptr<SharedObjectRecord> weak = rec_;
      // The name is captured by value because the event runs after this call has returned.
      rec_->service->events().post([weak, name] {
        if (auto rec = weak.lock()) rec->success(name);
      });
    }
  }
  void send(const std::string& handler, const AmfArgs& args) override {
    log("send " + handler + "(" + amf_args_text(args) + ")");
  }

 private:
  void log(const std::string& what) { rec_->service->log.push_back(rec_->id + " " + what); }
  std::shared_ptr<SharedObjectRecord> rec_;
};

class FakeConnection final : public platform::RtmpConnection {
 public:
  explicit FakeConnection(std::shared_ptr<ConnectionRecord> rec) : rec_(std::move(rec)) {
    rec_->live = this;
  }
  ~FakeConnection() override { rec_->live = nullptr; }

  void connect(const std::string& uri, const AmfArgs& args) override {
    log("connect " + uri + (args.empty() ? "" : " " + amf_args_text(args)));
    rec_->uri = uri;
    rec_->args = args;
    // Connecting gets no answer by itself: connected() stays false until the test calls succeed()
    // or sends the success status.
    rec_->connect_called = true;
  }
  void close() override {
    log("close");
    // Worked out before the flags below change. Only a connection that was up reports its closing,
    // so a second close() or one before success posts no event.
    const bool was_up = rec_->connected && !rec_->closed;
    rec_->connected = false;
    rec_->closed = true;
    if (!was_up) return;
    // The handler as it is now, delivered on a later turn even if this object is gone.
    auto handler = on_status;
    rec_->service->events().post(
        [handler] { deliver(handler, platform::rtmp_code::connect_closed, "", "status"); });
  }
  bool connected() const override { return rec_->connected; }
  const std::string& uri() const override { return rec_->uri; }

  std::unique_ptr<platform::PublishedStream> create_published_stream() override {
    auto rec = std::make_shared<PublishedStreamRecord>();
    // Numbers start at 1 for each connection: the second published stream of c1 is "c1.p2", while
    // played streams count separately as "c1.v1" and on.
    rec->id = rec_->id + ".p" + std::to_string(rec_->published.size() + 1);
    rec->service = rec_->service;
    // The connection's record and the stream object share this record, so the test can still read
    // it after the stream is destroyed.
    rec_->published.push_back(rec);
    rec_->service->log.push_back(rec->id + " create");
    return std::make_unique<FakePublishedStream>(rec);
  }
  std::unique_ptr<platform::PlayedStream> create_played_stream() override {
    auto rec = std::make_shared<PlayedStreamRecord>();
    rec->id = rec_->id + ".v" + std::to_string(rec_->played.size() + 1);
    rec->service = rec_->service;
    rec_->played.push_back(rec);
    rec_->service->log.push_back(rec->id + " create");
    return std::make_unique<FakePlayedStream>(rec);
  }
  std::unique_ptr<platform::RemoteSharedObject> get_shared_object(const std::string& name,
                                                                  bool persistent) override {
    // Asking twice for one name makes two records with the same id; shared_object() then finds the
    // newer.
    auto rec = std::make_shared<SharedObjectRecord>();
    rec->id = rec_->id + "/" + name;
    rec->service = rec_->service;
    rec->name = name;
    rec->persistent = persistent;
    rec_->shared_objects.push_back(rec);
    rec_->service->log.push_back(rec->id + " get" + (persistent ? " persistent" : ""));
    return std::make_unique<FakeSharedObject>(rec);
  }

 private:
  void log(const std::string& what) { rec_->service->log.push_back(rec_->id + " " + what); }
  std::shared_ptr<ConnectionRecord> rec_;
};

// ---------------------------------------------------------------- records

void PublishedStreamRecord::status(std::string_view code, std::string_view description,
                                   std::string_view level) {
  if (live) deliver(live->on_status, code, description, level);
}

void PlayedStreamRecord::status(std::string_view code, std::string_view description,
                                std::string_view level) {
  if (live) deliver(live->on_status, code, description, level);
}

void PlayedStreamRecord::metadata(const AmfValue& value) {
  if (!live || !live->on_metadata) return;
  auto copy = live->on_metadata;
  copy(value);
}

bool PlayedStreamRecord::data(const std::string& handler, const AmfArgs& args) {
  // False when the stream object is gone or has no handler of that name.
  return live && call_client(live->client, handler, args);
}

void SharedObjectRecord::sync(const std::vector<SyncChange>& changes) {
  if (!live || !live->on_sync) return;
  // Copied for the same reason as in deliver(): the handler may destroy the object that holds it.
  auto copy = live->on_sync;
  copy(changes);
}

void SharedObjectRecord::join_sync(const AmfSlots& slots) {
  joined = true;
  data.clear();
  // A join arrives as a "clear" event on its own, and any slots follow in a second event. With no
  // slots the client sees just the first. The second delivery checks live again, so a handler may
  // drop the object in between.
  sync({SyncChange{"clear", "", {}}});
  if (!slots.empty()) remote_changes(slots);
}

void SharedObjectRecord::remote_change(const std::string& slot, const AmfValue& value) {
  remote_changes({{slot, value}});
}

void SharedObjectRecord::remote_changes(const AmfSlots& slots) {
  std::vector<SyncChange> changes;
  for (const auto& [slot, value] : slots) {
    auto it = data.find(slot);
    // The event carries the old value, so it is read before the slot is overwritten. A slot going
    // from 1 to 2 reports 1, and a new slot reports a default AmfValue.
    changes.push_back({"change", slot, it == data.end() ? AmfValue() : it->second});
    data[slot] = value;
  }
  // Sent once after the loop, so the handler finds the whole batch already in data().
  sync(changes);
}

void SharedObjectRecord::remote_delete(const std::string& slot) {
  data.erase(slot);
  // Sent even if the slot did not exist.
  sync({SyncChange{"delete", slot, {}}});
}

void SharedObjectRecord::success(const std::string& slot) {
  // The data needs no change here, since set_property() stored the value when the client set it.
  sync({SyncChange{"success", slot, {}}});
}

void SharedObjectRecord::reject(const std::string& slot, const AmfValue& server_value) {
  auto it = data.find(slot);
  // The client's value is saved before the server's replaces it. If the client set 5 and the
  // server insists on 3, data() shows 3 and the event carries the lost 5.
  AmfValue ours = it == data.end() ? AmfValue() : it->second;
  data[slot] = server_value;
  sync({SyncChange{"reject", slot, ours}});
}

bool SharedObjectRecord::send(const std::string& handler, const AmfArgs& args) {
  return live && call_client(live->client, handler, args);
}

void ConnectionRecord::status(std::string_view code, std::string_view description,
                              std::string_view level) {
  // The flag changes before delivery, so a handler that asks connected() gets the new state. Codes
  // other than these three leave it alone, and it is updated even when the connection object is
  // gone.
  if (code == platform::rtmp_code::connect_success) connected = true;
  if (code == platform::rtmp_code::connect_closed || code == platform::rtmp_code::connect_failed)
    connected = false;
  if (live) deliver(live->on_status, code, description, level);
}

void ConnectionRecord::succeed() {
  status(platform::rtmp_code::connect_success, "Connection succeeded.");
}

bool ConnectionRecord::server_call(const std::string& method, const AmfArgs& args) {
  return live && call_client(live->client, method, args);
}

PublishedStreamRecord* ConnectionRecord::published_stream() const {
  // The newest stream, or null when none was created. The record stays the owner.
  return published.empty() ? nullptr : published.back().get();
}

PlayedStreamRecord* ConnectionRecord::played_stream() const {
  return played.empty() ? nullptr : played.back().get();
}

SharedObjectRecord* ConnectionRecord::shared_object(std::string_view name) const {
  // Searched from the back so that, after a rejoin under the same name, the current record is
  // found.
  for (auto it = shared_objects.rbegin(); it != shared_objects.rend(); ++it)
    if ((*it)->name == name) return it->get();
  return nullptr;
}

// ---------------------------------------------------------------- service

FakeRtmpService::~FakeRtmpService() = default;

std::unique_ptr<platform::RtmpConnection> FakeRtmpService::create_connection() {
  auto rec = std::make_shared<ConnectionRecord>();
  rec->id = "c" + std::to_string(connections_.size() + 1);
  rec->service = this;
  // The service keeps the record after the connection object is destroyed, so a test can inspect
  // closed connections and the ids keep counting up.
  connections_.push_back(rec);
  log.push_back(rec->id + " create");
  return std::make_unique<FakeConnection>(rec);
}

ConnectionRecord* FakeRtmpService::connection_to(std::string_view uri_prefix) const {
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
    if ((*it)->uri.starts_with(uri_prefix)) return it->get();
  return nullptr;
}

std::vector<std::string> FakeRtmpService::take_log() {
  std::vector<std::string> out;
  // The swap leaves the log empty, so the next call returns only lines written since this one.
  out.swap(log);
  return out;
}

}  // namespace vexa::test
