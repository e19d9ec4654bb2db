#pragma once
// Drops an RTMP object on a later turn: the teardown often runs inside a callback of the very
// connection or shared object it lets go of.

#include <memory>

#include "core/context.hpp"
#include "platform/timers.hpp"

namespace vexa {

template <class T>
void retire(Context& ctx, std::unique_ptr<T>& object) {
  if (!object) return;
  std::shared_ptr<T> keep(std::move(object));
  if (ctx.svc.events) ctx.svc.events->post([keep] {});
}

}  // namespace vexa
