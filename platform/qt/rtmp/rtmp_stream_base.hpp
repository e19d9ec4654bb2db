#pragma once
// What a played and a published stream share: joining the connection, asking for a stream id
// once it is up, and posting statuses that never reach a handle that has gone.

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/qt/rtmp/rtmp_core.hpp"

namespace vexa::platform::qt {

template <class Handle>
class StreamBase : public Handle, public CoreStream {
 public:
  // ---- CoreStream
  void on_connection_up() override {
    if (requested_ || dead_ || closed_) return;
    requested_ = true;
    if (auto core = core_.lock()) core->create_stream(this);
  }

  void on_stream_created(std::uint32_t stream_id) override {
    stream_id_ = stream_id;
    if (closed_)
      end_on_wire();
    else
      on_stream_ready();
  }

 protected:
  // A dead handle (no core, or one that has ended) does nothing.
  StreamBase(const std::shared_ptr<ConnectionCore>& core, Post post)
      : core_(core), post_(std::move(post)) {
    if (!core || core->ended()) dead_ = true;
  }
  // Joins the core; the derived constructor calls it once its own parts are set up.
  void join() {
    auto core = core_.lock();
    if (dead_ || !core) return;
    core->add(this);
    if (core->up()) on_connection_up();
  }
  void leave() {
    if (auto core = core_.lock()) core->remove(this);
  }
  // The core while its link is up, to speak on the wire; null otherwise.
  std::shared_ptr<ConnectionCore> up_core() const {
    auto core = core_.lock();
    return core && core->up() ? core : nullptr;
  }

  // The stream id has come and the handle is open: send what was asked for.
  virtual void on_stream_ready() = 0;
  virtual void end_on_wire() = 0;

  void report(RtmpStatus status) {
    post_if_alive(post_, alive_, [this, status = std::move(status)] {
      auto handler = this->on_status;
      if (handler) handler(status);
    });
  }

  std::weak_ptr<ConnectionCore> core_;
  Post post_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::uint32_t stream_id_ = 0;
  bool requested_ = false;
  bool closed_ = false;
  bool dead_ = false;
};

}  // namespace vexa::platform::qt
