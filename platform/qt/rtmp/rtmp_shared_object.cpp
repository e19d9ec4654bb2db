// A remote shared object: joins over the connection when it is up, keeps a copy of the slots
// that each delivered sync brings up to date, and carries sets, deletes and sends.

#include "platform/qt/rtmp/amf_convert.hpp"
#include "platform/qt/rtmp/rtmp_handles.hpp"

namespace vexa::platform::qt {

namespace {

// Mirrors one shared object for its owner. connect() records the wish to join, and join() acts on
// it at once or when the link comes up. Local sets and deletes change data_ straight away and are
// written out only while joined; changes from the server are applied to data_ in a posted turn,
// just before on_sync runs.
class SharedObjectImpl final : public RemoteSharedObject, public CoreSharedObject {
 public:
  SharedObjectImpl(const std::shared_ptr<ConnectionCore>& core, Post post, std::string name,
                   bool persistent)
      : core_(core), post_(std::move(post)), name_(std::move(name)), persistent_(persistent) {
    // Only registers with the core; no join is sent until connect() has been called.
    if (core && !core->ended()) core->add(this);
  }

  ~SharedObjectImpl() override {
    // The leave message goes out while the object is still registered, then the core drops its raw
    // pointer.
    leave();
    if (auto core = core_.lock()) core->remove(this);
  }

  const std::string& name() const override { return name_; }

  void connect() override {
    want_join_ = true;
    join();
  }

  void close() override {
    want_join_ = false;
    leave();
  }

  void clear() override {
    want_join_ = false;
    data_.clear();
    if (!joined_) return;
    // Clearing also ends the membership, with no separate leave message; connect() is needed to
    // join again.
    joined_ = false;
    if (auto core = up_core()) {
      core->session()->clear_shared_object(name_);
      core->flush();
    }
  }

  const AmfSlots& data() const override { return data_; }

  void set_property(const std::string& slot, const AmfValue& value) override {
    const bool remove = value.is_null() || value.is_undefined();
    auto it = data_.find(slot);
    // Deleting an absent slot or setting an equal value stops here, so setting a slot to 5 twice
    // sends one message.
    if (remove ? it == data_.end() : (it != data_.end() && it->second == value)) return;
    if (remove)
      data_.erase(it);
    else
      data_[slot] = value;
    auto core = up_core();
    if (!core || !joined_) return;
    if (remove)
      core->session()->delete_shared_slot(name_, slot);
    else
      core->session()->set_shared_slot(name_, slot, to_engine(value));
    core->flush();
  }

  void send(const std::string& handler, const AmfArgs& args) override {
    auto core = up_core();
    // A message sent while not joined is dropped, not kept for later.
    if (!core || !joined_) return;
    const auto values = to_engine(args);
    core->session()->send_shared_message(name_, handler, values);
    core->flush();
  }

  // ---- CoreSharedObject
  void on_connection_up() override { join(); }

  void on_object_sync(const std::vector<SyncChange>& changes,
                      const std::vector<std::optional<AmfValue>>& values) override {
    post_if_alive(post_, alive_, [this, changes, values] {
      for (std::size_t i = 0; i < changes.size(); ++i) {
        // Tested first because a clear has an empty value too and would otherwise pass for a
        // deletion. Changes apply in order: a clear, then slot a with 1, then slot b with nothing
        // leaves only a.
        if (changes[i].code == "clear")
          data_.clear();
        else if (values[i])
          data_[changes[i].name] = *values[i];
        else
          data_.erase(changes[i].name);
      }
      auto handler = on_sync;
      if (handler) handler(changes);
    });
  }

  void on_object_send(const std::string& handler_name, const AmfArgs& args) override {
    post_if_alive(post_, alive_, [this, handler_name, args] {
      auto it = client.find(handler_name);
      if (it == client.end() || !it->second) return;
      auto handler = it->second;
      handler(args);
    });
  }

  void on_object_status(const std::string& code, const std::string& level) override {
    // The arguments come as code then level, while RtmpStatus is filled level first.
    post_if_alive(post_, alive_, [this, status = RtmpStatus{level, code, ""}] {
      auto handler = on_status;
      if (handler) handler(status);
    });
  }

  void on_connection_end() override { joined_ = false; }

 private:
  std::shared_ptr<ConnectionCore> up_core() const {
    auto core = core_.lock();
    // The returned shared_ptr keeps the core alive while the caller writes.
    return core && core->up() ? core : nullptr;
  }

  void join() {
    if (!want_join_ || joined_) return;
    auto core = up_core();
    if (!core) return;
    core->session()->join_shared_object(name_, persistent_);
    // Set as soon as the request is written, without waiting for an answer, so connect() and
    // on_connection_up cannot both send it.
    joined_ = true;
    core->flush();
  }

  void leave() {
    if (!joined_) return;
    // Cleared even when the link is gone and no message can be sent.
    joined_ = false;
    if (auto core = up_core()) {
      core->session()->leave_shared_object(name_);
      core->flush();
    }
  }

  std::weak_ptr<ConnectionCore> core_;
  Post post_;
  // Posted work holds this weakly and is skipped once the object has gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::string name_;
  bool persistent_;
  bool want_join_ = false;
  bool joined_ = false;
  AmfSlots data_;
};

}  // namespace

std::unique_ptr<RemoteSharedObject> make_shared_object(const std::shared_ptr<ConnectionCore>& core,
                                                       Post post, std::string name,
                                                       bool persistent) {
  return std::make_unique<SharedObjectImpl>(core, std::move(post), std::move(name), persistent);
}

}  // namespace vexa::platform::qt
